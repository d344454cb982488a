// What the POSIX platform and its save share for a run cut off from outside: the
// platform answers SIGINT, SIGTERM and SIGHUP (platform_posix.cpp), and the save tells it
// which temporary name to remove then and which steps such a signal must wait for
// (replacement_posix.cpp).
#pragma once

namespace platform {

/// The handler removes the file `name` in the folder open as `folder` before the run ends
/// by the signal; `name` must stay as it is until ForgetOnCutOff. Set only once the file
/// exists, cleared only once it no longer has the name, so that a signal never removes
/// a file of someone else's.
void RemoveOnCutOff(int folder, const char* name) noexcept;
void ForgetOnCutOff() noexcept;

/// Between the two, SIGINT, SIGTERM and SIGHUP wait: one that comes meanwhile ends the
/// run as soon as ReleaseCutOff has let it through. Not nested; releasing what is not
/// held does nothing.
void HoldCutOff() noexcept;
void ReleaseCutOff() noexcept;

/// True when an open file can be given a name through /proc/self/fd (seen at start), so
/// that a temporary file made without one can be linked at the commit.
bool CanNameOpenFiles() noexcept;

}  // namespace platform
