/* select() on a terminal is reached only after tcgetattr succeeded: never. */
#ifndef VANTLE_COMPAT_SYS_SELECT_H
#define VANTLE_COMPAT_SYS_SELECT_H
#include <errno.h>
#include <sys/time.h>

typedef struct { unsigned long bits; } fd_set;
#define FD_ZERO(s) ((s)->bits = 0)
#define FD_SET(fd, s) ((s)->bits |= 1UL << ((fd) & 31))
#define FD_ISSET(fd, s) (((s)->bits >> ((fd) & 31)) & 1UL)

static inline int select(int n, fd_set *r, fd_set *w, fd_set *e, struct timeval *t)
{
	(void)n; (void)r; (void)w; (void)e; (void)t;
	errno = ENOSYS;
	return -1;
}
#endif
