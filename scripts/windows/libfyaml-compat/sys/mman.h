/* No mapping of files: the reader falls back to read(). */
#ifndef VANTLE_COMPAT_SYS_MMAN_H
#define VANTLE_COMPAT_SYS_MMAN_H
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define MAP_SHARED 0x01
#define MAP_PRIVATE 0x02
/* The failure value is all ones, not null, so callers must compare against MAP_FAILED. */
#define MAP_FAILED ((void *)-1)

static inline void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	(void)addr; (void)length; (void)prot; (void)flags; (void)fd; (void)offset;
	errno = ENOSYS;
	return MAP_FAILED;
}

static inline int munmap(void *addr, size_t length)
{
	(void)addr; (void)length;
	/* mmap above never yields a mapping, so every address passed here is an invalid argument. */
	errno = EINVAL;
	return -1;
}
#endif
