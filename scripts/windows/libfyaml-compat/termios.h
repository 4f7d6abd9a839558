/* No terminal modes: querying a terminal's size fails before any read. */
#ifndef VANTLE_COMPAT_TERMIOS_H
#define VANTLE_COMPAT_TERMIOS_H
#include <errno.h>

typedef unsigned int tcflag_t;
typedef unsigned char cc_t;
#define NCCS 32
struct termios {
	tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
	cc_t c_cc[NCCS];
};
#define TCSANOW 0
#define ICANON 0x0002
#define ECHO 0x0008
/* VMIN and VTIME index c_cc, so both must stay below NCCS. */
#define VMIN 6
#define VTIME 5

static inline int tcgetattr(int fd, struct termios *t)
{
	(void)fd; (void)t;
	/* The struct is left unwritten, so callers must check the result before reading its fields. */
	errno = ENOTTY;
	return -1;
}

/* Returns nothing, so failure shows only at tcsetattr. */
static inline void cfmakeraw(struct termios *t)
{
	(void)t;
}

static inline int tcsetattr(int fd, int action, const struct termios *t)
{
	(void)fd; (void)action; (void)t;
	errno = ENOTTY;
	return -1;
}
#endif
