// Every fixed text of the tool, in one place. The texts are Windows-1252 bytes: an
// umlaut is one byte, written as an escape (a string break follows an escape so that
// the next letter is not read as a further hex digit).
#pragma once

#include <string>
#include <string_view>

namespace texts {

// The console dialogue.
inline constexpr std::string_view kAskForName = "Dateinamen angeben";
inline constexpr std::string_view kNamePrompt = "Datei:";
inline constexpr std::string_view kFilePrefix = "Datei ";
inline constexpr std::string_view kBeingConverted = " wird konvertiert";
inline constexpr std::string_view kDone = "Fertig";
inline constexpr std::string_view kNotFound = " kann nicht gefunden werden";

// The failure report: "Exception %s in Modul %s bei %p." LF, then the message.
inline constexpr std::string_view kReportException = "Exception ";
inline constexpr std::string_view kReportInModule = " in Modul ";
inline constexpr std::string_view kReportAt = " bei ";
inline constexpr std::string_view kReportLineEnd = ".\n";

// Messages of the run errors; %d and %s mark where the value goes.
inline constexpr std::string_view kListIndexError =
    "Der Index der Liste \xFC" "berschreitet das Maximum (%d)";
inline constexpr std::string_view kOpenError = "Datei %s kann nicht ge\xF6" "ffnet werden";
inline constexpr std::string_view kCreateError = "Datei %s kann nicht erstellt werden";
inline constexpr std::string_view kWriteError = "Stream-Write-Fehler";
inline constexpr std::string_view kReadError = "Stream-Read-Fehler";
inline constexpr std::string_view kOutOfMemory = "Zu wenig Arbeitsspeicher";

// The I/O error map's texts.
inline constexpr std::string_view kFileNotFound = "Datei nicht gefunden";
inline constexpr std::string_view kInvalidFileName = "Ung\xFC" "ltiger Dateiname";
inline constexpr std::string_view kTooManyOpenFiles = "Zu viele ge\xF6" "ffnete Dateien";
inline constexpr std::string_view kAccessDenied = "Dateizugriff verweigert";
inline constexpr std::string_view kReadPastEnd = "Versuch hinter dem Dateiende zu lesen";
inline constexpr std::string_view kDiskFull = "Zu wenig Speicherplatz";
inline constexpr std::string_view kInvalidNumber = "Ung\xFC" "ltige numerische Eingabe";
inline constexpr std::string_view kInOutErrorCode = "E/A-Fehler %d";

/// `pattern` with its first placeholder (%d or %s) replaced by `value`, taken as it
/// stands: a '%' inside the value is no placeholder.
std::string Substitute(std::string_view pattern, std::string_view value);

}  // namespace texts
