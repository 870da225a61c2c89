// Linked into every program of the thread-sanitizer build (QSCRIVO_TSAN), nowhere else.
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs in the caller's
// memory until exec. The sanitizer takes every clone() for a fork and resets its state in the
// child, which here is the caller's own state: the caller then reports nothing more, dies at
// its next thread start ("starting new threads after multi-threaded fork is not supported"),
// and gets the child's signals. So the clones made by Qt Core with both flags, and no others,
// lose CLONE_VM: the child gets a copy of the memory, as the sanitizer makes of vfork(), and
// the caller still waits for its exec. This is sound for Qt only because its child reports a
// failed exec through a pipe, never through the shared memory, and such a child ends without
// flushing its copies of the caller's stdio buffers (tst_tsan_process shows both). Thread
// starts (CLONE_THREAD), other callers and glibc's own posix_spawn (an internal clone that
// does not come here) are left as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void *), void *, int, void *, ...);

// The sanitizer's clone(), which goes on to the C library's.
static CloneFunction nextClone;
// Where Qt Core is loaded (null without it).
static void *qtCore;

__attribute__((constructor)) static void findClone(void)
{
	nextClone = (CloneFunction)dlsym(RTLD_NEXT, "clone");
	Dl_info info;
	void *qVersion = dlsym(RTLD_DEFAULT, "qVersion");
	if(qVersion && dladdr(qVersion, &info))
		qtCore = info.dli_fbase;
}

__attribute__((noinline)) int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
	va_list ap;
	va_start(ap, arg);
	pid_t *parentTid = va_arg(ap, pid_t *);
	void *tls = va_arg(ap, void *);
	pid_t *childTid = va_arg(ap, pid_t *);
	va_end(ap);
	if(!nextClone)
	{
		errno = ENOSYS;
		return -1;
	}
	if((flags & (CLONE_VM | CLONE_VFORK | CLONE_THREAD)) == (CLONE_VM | CLONE_VFORK) && qtCore)
	{
		Dl_info caller;
		if(dladdr(__builtin_return_address(0), &caller) && caller.dli_fbase == qtCore)
			flags &= ~CLONE_VM;
	}
	return nextClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
