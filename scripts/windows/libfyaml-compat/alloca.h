/* MinGW-w64 declares alloca in malloc.h. */
#ifndef VANTLE_COMPAT_ALLOCA_H
#define VANTLE_COMPAT_ALLOCA_H
#include <malloc.h>
#endif
