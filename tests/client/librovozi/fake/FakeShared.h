#pragma once
// The registry of the stand-in library for its other source files: everything they hand out is
// tracked and released through the same registry, so the tests' leak and double-free checks see it.

#include "client/librovozi/native/RovoziFfi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace FakeShared {

namespace N = Quelvan::LibRovozi::Native;

// Records the call; true when the test asked this export to fail once.
bool Called(const char *exportName);
N::RovoziError *NewError(std::uint32_t type, const std::string &message);
N::RovoziError *ScriptedFailure(const char *exportName);
char *NewString(const std::string &text);
N::RovoziOwnedBuffer NewBuffer(const std::string &bytes);
void Track(const void *pointer, int kind, std::size_t size = 0);
bool Untrack(const void *pointer, int kind);
bool IsLive(const void *pointer, int kind);
// A Curve25519 key object as the key exports know it.
void *NewKey(bool isPrivate, const std::string &bytes);
std::optional<std::string> KeyBytes(const void *handle, bool isPrivate);

} // namespace FakeShared
