// Error records, error codes and their texts.
//
// A failing service records a code in the record of the procedure it works
// for and returns normally; the procedure checks its record at fixed points
// and, with a failure pending, continues at its handler:
//
//   ErrorRecord err{};
//   SetErrorHandler(err, 1);
//   DeleteFiles(err, path);
//   if (CheckError(err)) goto Failed;
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/text.h"

using ErrorCode = std::uint8_t;

// Every code that has a text; 0 is no error.
constexpr ErrorCode NoError = 0;
constexpr ErrorCode IllegalFunctionCall = 5;
constexpr ErrorCode Overflow = 6;
constexpr ErrorCode OutOfMemory = 7;
constexpr ErrorCode SubscriptOutOfRange = 9;
constexpr ErrorCode DivisionByZero = 11;
constexpr ErrorCode DeviceTimeout = 24;
constexpr ErrorCode InternalError = 51;
constexpr ErrorCode BadFileNameOrNumber = 52;
constexpr ErrorCode FileNotFound = 53;
constexpr ErrorCode BadFileMode = 54;
constexpr ErrorCode FileIsOpen = 55;
constexpr ErrorCode DeviceIoError = 57;
constexpr ErrorCode FileAlreadyExists = 58;
constexpr ErrorCode DiskFull = 61;
constexpr ErrorCode InputPastEnd = 62;
constexpr ErrorCode BadRecordNumber = 63;
constexpr ErrorCode BadFileName = 64;
constexpr ErrorCode TooManyFiles = 67;
constexpr ErrorCode DeviceUnavailable = 68;
constexpr ErrorCode CommError = 69;
constexpr ErrorCode PermissionDenied = 70;
constexpr ErrorCode DiskNotReady = 71;
constexpr ErrorCode DiskMediaError = 72;
constexpr ErrorCode RenameAcrossDisks = 74;
constexpr ErrorCode PathFileAccessError = 75;
constexpr ErrorCode PathNotFound = 76;
constexpr ErrorCode FarHeapCorrupt = 241;
constexpr ErrorCode StringSpaceCorrupt = 242;

// Identifies the place in a procedure where its handler starts; 0 is none.
using ErrorHandler = std::uint8_t;
constexpr ErrorHandler NoHandler = 0;

struct ErrorRecord {
  ErrorCode code;
  std::uint8_t flags;
  ErrorHandler handler;
};

constexpr std::uint8_t Pending = 0x80;    // recorded, not yet acted on
constexpr std::uint8_t InHandler = 0x40;  // CheckError sent control to the handler
constexpr std::uint8_t Raised = 0x20;     // set by every RaiseError

// Records `code` (InternalError when it is 0) and marks it pending.
void RaiseError(ErrorRecord &err, ErrorCode code);
// Code 0 and no flags; the handler stays.
void ClearError(ErrorRecord &err);
// Installs the handler and clears Pending; code and the other flags stay.
void SetErrorHandler(ErrorRecord &err, ErrorHandler handler);
// With a failure pending: clears Pending and, when a handler is installed,
// sets InHandler and returns true; the caller must then continue at its
// handler and run no further statement. Otherwise returns false.
[[nodiscard]] bool CheckError(ErrorRecord &err);

// The length of the longest error text ("Subscript/Pointer out of range");
// the table of texts checks it at compile time.
constexpr std::size_t LongestErrorText = 30;

// The text of a code; empty for a code with no text. Raises OutOfMemory in
// `err` when memory for the text runs out.
Text ErrorText(ErrorRecord &err, ErrorCode code);
// The same text where it is kept, with no memory needed: its bytes, not
// zero-terminated, and their count in `length` (0 for a code with no text).
const char *ErrorTextBytes(ErrorCode code, std::size_t &length);

// The error code for a Windows error number.
ErrorCode MapOsError(std::uint32_t number);
