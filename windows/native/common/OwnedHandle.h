#ifndef MORV_OWNEDHANDLE_H
#define MORV_OWNEDHANDLE_H

#include "WinApi.h"

#include "Owned.h"

// The owners of the Windows handles that the launcher releases. Null is
// "nothing held" for all of them; INVALID_HANDLE_VALUE is not special-cased,
// because the calls whose handles land here report failure with null.

// A kernel handle (process, thread, job, event), closed with CloseHandle.
typedef Owned<HANDLE, &CloseHandle> OwnedHandle;

// One reference to a loaded module, dropped with FreeLibrary.
typedef Owned<HMODULE, &FreeLibrary> OwnedModule;

// A buffer that the system allocated for the caller (FormatMessageW with
// FORMAT_MESSAGE_ALLOCATE_BUFFER, CommandLineToArgvW), freed with LocalFree.
template <class T> using OwnedLocal = Owned<T, &LocalFree>;

#endif
