#pragma once
// What a page call looks like between the web process and the shell, as WebKit user messages.
// Both halves include this one description.
//
// A call: message kCall, parameters kCallType:
//   (command, address of the calling document, raw?, JSON text, headers as JSON text,
//    body size, descriptors welcome?)
// The command is WTF-8 bytes (ipcwire/names.h). A raw body stays in the page until the shell
// asks for it; "descriptors welcome" is false when the web process could not take one more
// descriptor in, and the shell then answers with no descriptor. The call's reply is one of:
//   kJson  (JSON text)           the JSON value, its text exactly as the command wrote it
//   kError (WTF-8 bytes)         the call fails with that text
//   kBytes (byte count)          raw bytes: an open file (read from offset 0) or the read end of
//                                a pipe they stream through, at descriptor index 0
//   kSend  (token)               the shell wants the raw body: the page writes it into the
//                                descriptor at index 0 (a file, from offset 0, or a pipe) and
//                                then sends kSent
// kSent: message of the page, parameters kSentType (token, 0 or the errno of the write); its
// reply is the call's answer, one of kJson, kError, kBytes.
// A push: message of the shell to the page, kPush, parameters kPushType (the script's UTF-8
// text: a guarded hook call or a batch of them), evaluated in the main frame's main world once every bytes
// answer that reached the page before it has settled; its reply is kPush, kPushedType (true
// when the script ran without throwing).
// Descriptors only ever travel from the shell to the web process, and bytes never ride in a
// message body.
namespace ipcwire {

inline constexpr const char* kCall = "call";
inline constexpr const char* kCallType = "(aysbsstb)";
inline constexpr const char* kJson = "json";
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kError = "error";
inline constexpr const char* kSend = "send";
inline constexpr const char* kSent = "sent";
inline constexpr const char* kSentType = "(ti)";
inline constexpr const char* kPush = "push";
inline constexpr const char* kPushType = "(ay)";
inline constexpr const char* kPushedType = "(b)";

// The extension's settings, given by the shell when the web process starts: the name of the
// invoke function on window.
inline constexpr const char* kSettingsType = "(s)";

}  // namespace ipcwire
