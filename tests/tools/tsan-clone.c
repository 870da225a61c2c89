// Linked into every program of the thread-sanitizer build (QSCRIVO_TSAN).
//
// The sanitizer intercepts clone() and treats every clone as a fork: the child resets the
// thread registry and, in a program with several threads, switches the calling thread's
// checks off. Qt starts processes with clone(CLONE_VM | CLONE_VFORK), whose child runs in the
// caller's own memory until it calls exec, so all of that landed in the caller: after its
// first QProcess a test reported nothing more, and died at its next thread start ("starting
// new threads after multi-threaded fork is not supported"); and a signal taken by such a
// child went into the caller's pending signals. Here such a clone gets a copy of the memory
// instead, as a fork does, and still stops the caller until the child has called exec.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void *), void *, int, void *, ...);

static CloneFunction sanitizerClone;

__attribute__((constructor)) static void findClone(void)
{
	sanitizerClone = (CloneFunction)dlsym(RTLD_NEXT, "clone");
}

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
	va_list ap;
	va_start(ap, arg);
	pid_t *parentTid = va_arg(ap, pid_t *);
	void *tls = va_arg(ap, void *);
	pid_t *childTid = va_arg(ap, pid_t *);
	va_end(ap);
	if(!sanitizerClone)
	{
		errno = ENOSYS;
		return -1;
	}
	if((flags & CLONE_VM) && (flags & CLONE_VFORK))
		flags &= ~CLONE_VM;
	return sanitizerClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
