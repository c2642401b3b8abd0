// The program's set of error names. Every fallible operation returns its
// result or exactly one of these; nothing is thrown across a call.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

#define VELL_ERROR_NAMES(X)    \
  X(OutOfMemory)               \
  X(NotFound)                  \
  X(AlreadyExists)             \
  X(LimitExceeded)             \
  X(Cancelled)                 \
  X(Unavailable)               \
  X(TooLarge)                  \
  X(NoSpaceLeft)               \
  X(IOError)                   \
  X(WriteFailed)               \
  X(InternalError)             \
  X(InvalidParams)             \
  X(InvalidCommand)            \
  X(InvalidScript)             \
  X(InvalidRules)              \
  X(InvalidURL)                \
  X(InvalidManifest)           \
  X(InvalidSignature)          \
  X(InvalidMetadata)           \
  X(InvalidMatch)              \
  X(InvalidResponse)           \
  X(InvalidObject)             \
  X(InvalidText)               \
  X(InvalidFile)               \
  X(InvalidList)               \
  X(InvalidHost)               \
  X(InvalidHandshake)          \
  X(InvalidEnvelope)           \
  X(IncompatibleVersion)       \
  X(RequestLimit)              \
  X(FrameTooLarge)             \
  X(EndOfStream)               \
  X(NotSelected)               \
  X(CouldNotOpenEditor)        \
  X(D3D11InitFailed)           \
  /* JSON reader and typed field mapping */ \
  X(UnexpectedToken)           \
  X(UnexpectedEndOfInput)      \
  X(SyntaxError)               \
  X(InvalidCharacter)          \
  X(InvalidNumber)             \
  X(Overflow)                  \
  X(UnknownField)              \
  X(MissingField)              \
  X(DuplicateField)            \
  X(InvalidEnumTag)            \
  X(NestingTooDeep)            \
  X(ValueTooLong)

enum class Error : std::uint16_t {
#define VELL_ERROR_ENUM(name) name,
  VELL_ERROR_NAMES(VELL_ERROR_ENUM)
#undef VELL_ERROR_ENUM
};

// The error's name as written in messages and on standard error ("error: Name").
std::string_view errorName(Error error);

}  // namespace vell
