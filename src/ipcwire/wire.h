#pragma once
// What a page call looks like between the web process and the shell, as WebKit user messages.
// Both halves include this one description.
//
// A call: message kCall, parameters kCallType:
//   (command, address of the calling document, bytes?, JSON text, headers as JSON text)
// sent only from the main frame of an app-site page (the only place with the invoke function)
// and, when the payload is raw bytes, a sealed memfd at index 0 of the message's descriptors.
// The answer is the call's reply:
//   kJson  (JSON text)        the JSON value, its text exactly as the command wrote it
//   kBytes (byte count)       raw bytes: an open file or a sealed memfd at descriptor index 0,
//                             read from offset 0
//   kError (error text)       the call fails with that text
// Bytes never ride in a message body.
namespace ipcwire {

inline constexpr const char* kCall = "call";
inline constexpr const char* kCallType = "(ssbss)";
inline constexpr const char* kJson = "json";
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kError = "error";

// The extension's settings, given by the shell when the web process starts:
// (name of the invoke function on window, scheme of the app site).
inline constexpr const char* kSettingsType = "(ss)";

}  // namespace ipcwire
