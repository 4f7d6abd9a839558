/* Included but not called by the library. */
#ifndef VANTLE_COMPAT_SYS_IOCTL_H
#define VANTLE_COMPAT_SYS_IOCTL_H
#endif
