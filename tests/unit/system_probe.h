// What the system says about the test program itself, for the cases that check that a
// failure leaves nothing open. One implementation per system, chosen by the build.
#pragma once

/// The number of files and other objects the process has open now (descriptors on
/// POSIX, handles on Windows).
int OpenHandleCount();

/// True where a symbolic link named as the output stays a link and the file it points
/// to is replaced (POSIX); on Windows the new file takes the name's place.
extern const bool kFollowsSymbolicLinks;
