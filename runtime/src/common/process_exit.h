// The one road out of the process for code that has to stop it where it
// stands: the hook the running session sets (its teardown: cards flushed,
// reports written) runs first; with no session it is a plain exit.
#pragma once

using PsxExitHook = void (*)(int status);
// nullptr: no session to take down.
void psx_exit_hook_set(PsxExitHook hook);
[[noreturn]] void psx_exit(int status);
