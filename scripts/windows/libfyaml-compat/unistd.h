/* MinGW-w64's unistd.h, and sysconf for the page size. */
#ifndef VANTLE_COMPAT_UNISTD_H
#define VANTLE_COMPAT_UNISTD_H
#include_next <unistd.h>
#include <errno.h>

#define _SC_PAGESIZE 30

static inline long sysconf(int name)
{
	if (name == _SC_PAGESIZE)
		return 4096;
	errno = EINVAL;
	return -1;
}
#endif
