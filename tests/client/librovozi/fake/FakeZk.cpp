// The stand-in's group keys, credentials, backup keys, PIN hashing, SVR2 session, profile keys and
// usernames. Nothing here is cryptography: every result is a plain, reversible arrangement of the
// inputs, of the size librovozi gives, so the tests can see which inputs went where. Each layout is
// written next to its export.

#include "tests/client/librovozi/fake/FakeControl.h"
#include "tests/client/librovozi/fake/FakeShared.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Quelvan::LibRovozi::Native;

// The declarations every definition below must match.
extern "C" {
// Binding is left unused: a declaration needs just the result type, the name and the parameter
// list. These declarations come first so that the definitions below, which carry no extern "C" of
// their own, take C linkage and default visibility from them.
#define FAKE_ZK_DECLARE_HELD(Binding, Result, exportName, Parameters)                                                  \
    __attribute__((visibility("default"))) Result exportName Parameters;
// The same declaration for the list whose entries have no Binding column. A definition whose
// parameters or result differ from its entry fails to compile, because two C functions may not
// share a name. A definition whose name is in neither list would silently get C++ linkage and a
// mangled name.
#define FAKE_ZK_DECLARE(Result, exportName, Parameters)                                                                \
    __attribute__((visibility("default"))) Result exportName Parameters;
// Both lists are expanded inside the extern "C" block. Moved outside it, the declarations would
// give the definitions mangled names, and a lookup by the plain export name would fail.
QUELVAN_ROVOZI_HELD_EXPORTS(FAKE_ZK_DECLARE_HELD)
QUELVAN_ROVOZI_FEATURE_EXPORTS(FAKE_ZK_DECLARE)
}

// For a function that takes its linkage and visibility from its own definition instead of the two
// lists, such as the test switch at the end.
#define FAKE_ZK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Must be the first statement of an export: it records the call even when the arguments are then
// refused, and its return leaves the enclosing function before any output is written or any object
// made or freed. The do/while makes the macro one statement, so it needs its semicolon and fits
// under an if.
#define ZK_ENTER(name)                                                                                                 \
    do {                                                                                                               \
        if (FakeShared::Called(name))                                                                                  \
            return FakeShared::ScriptedFailure(name);                                                                  \
    } while (false)

// The usual answer to bad arguments here. A null return means success, so callers write "return
// refuse(...)" before they touch *out, which stays as the caller left it.
RovoziError *refuse(const std::string &message)
{
    // Type 10 sets these refusals apart from the other types used below: 4, 12 and 13. Changing it
    // changes what each refused call reports.
    return FakeShared::NewError(10, message);
}

// Copies the whole buffer, embedded NULs included, so the result does not depend on the caller's
// memory afterwards.
std::string bytesOf(RovoziBorrowedBuffer buffer)
{
    // Building a std::string from a null pointer is undefined, so a null Base reads as empty
    // whatever Length says. The exports then treat it like any other empty input.
    if (!buffer.Base)
        return std::string();
    return std::string(reinterpret_cast<const char *>(buffer.Base), buffer.Length);
}

// N is deduced from the array type, so a 17-byte service id and a 32-byte key each give their full
// length and no call site has to repeat a size.
template <std::size_t N>
std::string bytesOf(const std::uint8_t (*fixed)[N])
{
    return std::string(reinterpret_cast<const char *>(*fixed), N);
}

// Fills a fixed-size output from a string of any length: shorter input is padded with zeros,
// longer input is cut at N. The commitment below passes 50 bytes for a 97-byte output, so its last
// 47 bytes are zero.
template <std::size_t N>
void write(std::uint8_t (*out)[N], const std::string &bytes)
{
    // Clearing comes first so that the tail past the copied bytes is zero and does not hold
    // whatever the caller had there.
    std::memset(*out, 0, N);
    std::memcpy(*out, bytes.data(), std::min(N, bytes.size()));
}

// Least significant byte first, whatever the machine's byte order: 0x0102 becomes 02 01 followed
// by six zero bytes.
std::string le64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

// Reverses le64 for the eight bytes starting at at. There is no range check here, so callers first
// make sure that at + 8 does not pass the end.
std::uint64_t readLe64(const std::string &bytes, std::size_t at)
{
    std::uint64_t value = 0;
    // The inner cast to uint8_t matters where char is signed: a byte 0xFF would otherwise widen to
    // all ones and overwrite the higher bytes of the result.
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The first four little-endian bytes are the low 32 bits, so cutting le64 short loses nothing for
// a 32-bit value.
std::string le32(std::uint32_t value)
{
    return le64(value).substr(0, 4);
}

// rfind with position 0 can match at the very start and nowhere else, so the rest of a long string
// is not searched. A string shorter than the prefix gives false, which also covers empty input.
bool startsWith(const std::string &bytes, const char *prefix)
{
    return bytes.rfind(prefix, 0) == 0;
}

// Accepts exactly 64 characters from 0-9 and a-z; upper case is refused. The derivations that
// index pool[i + 32] for i up to 31 rely on this length check.
bool isPool(const std::string &pool)
{
    if (pool.size() != 64)
        return false;
    for (char c : pool)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// A digit is allowed anywhere but in first place: "a1" passes and "1a" does not. Underscore counts
// as a letter, so it may come first.
bool isNicknameChar(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

// Both limits are inclusive. They are parameters because isUsername uses fixed limits of 3 and 32,
// while the candidates export passes on those of its caller.
bool isNickname(const std::string &nickname, std::size_t min, std::size_t max)
{
    if (nickname.size() < min || nickname.size() > max)
        return false;
    for (std::size_t i = 0; i < nickname.size(); ++i)
        if (!isNicknameChar(nickname[i], i == 0))
            return false;
    return true;
}

// nickname "." 2-9 digits, the discriminator not "00".
bool isUsername(const std::string &username)
{
    // The last dot splits the name. In "a.b.17" the nickname part is "a.b", which then fails
    // because a dot is not a nickname character, so a valid username has exactly one dot.
    const std::size_t dot = username.rfind('.');
    if (dot == std::string::npos || !isNickname(username.substr(0, dot), 3, 32))
        return false;
    // For "alice.17" this is "17". A name ending in its dot gives an empty string here, which the
    // length check below refuses.
    const std::string digits = username.substr(dot + 1);
    if (digits.size() < 2 || digits.size() > 9 || digits == "00")
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Folds A-Z by arithmetic and leaves other bytes alone, so the result does not depend on the
// process locale.
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// ---- objects behind handles ----

struct ZkObject {
    // The virtual destructor makes the type polymorphic, which the dynamic_cast in objectOf needs
    // in order to tell one kind of handle from another.
    virtual ~ZkObject() = default;
};

// Most exports that take this handle check just that it is live and of this type, so a handle of
// another kind is refused even though it is live.
struct ServerParams : ZkObject {
    std::string bytes;
};

// Both strings are filled to 32 bytes before the handle is given out, so the two getters copy
// full-length keys.
struct PinHash : ZkObject {
    std::string accessKey;
    std::string encryptionKey;
};

// Made by two exports with different derivations. The getters cannot tell which one made it, since
// just the finished keys are kept.
struct BackupKeyObject : ZkObject {
    std::string aesKey;
    std::string hmacKey;
};

// The stage moves forward one step at a time and has no way back; a session that must start again
// needs a new object.
struct SgxState : ZkObject {
    int stage = 0; // 0 new, 1 hello sent, 2 established
};

// Guards s_mine alone. It is released before each call into FakeShared, so this lock is not held
// while the shared registry works.
std::mutex s_mineMutex;
// Addresses of the objects made by newObject, stored as ZkObject pointers. Membership shows that
// an address may be read as a ZkObject at all; handles made elsewhere, such as those from
// FakeShared::NewKey, are not in it.
std::set<const void *> s_mine;

// Makes an object and enters it both here and in the shared registry. From then on it must be
// released through destroyObject, which undoes both entries; a plain delete would leave them
// behind.
template <typename T>
T *newObject()
{
    T *object = new T;
    {
        std::lock_guard lock(s_mineMutex);
        // The address is stored after conversion to ZkObject, the same form that is put in
        // out->Raw. objectOf compares and casts that form, so the two must agree.
        s_mine.insert(static_cast<ZkObject *>(object));
    }
    FakeShared::Track(static_cast<ZkObject *>(object), FakeKindHandle);
    return object;
}

// Turns a raw handle into a T, or null if it is null, unknown, already released or of another
// kind. The order is essential: the address is looked up in the sets before anything is read
// through it, as dynamic_cast on foreign or freed memory would be undefined.
template <typename T>
T *objectOf(const void *raw)
{
    {
        std::lock_guard lock(s_mineMutex);
        if (!raw || !s_mine.count(raw))
            return nullptr;
    }
    if (!FakeShared::IsLive(raw, FakeKindHandle))
        return nullptr;
    // Handles reach some exports as const pointers even where the call changes the object, as the
    // SGX handshake does, hence the const_cast. The dynamic_cast gives null when, say, a PIN hash
    // is passed where a backup key is wanted.
    return dynamic_cast<T *>(static_cast<ZkObject *>(const_cast<void *>(raw)));
}

// Shared body of the destroy exports. A scripted failure returns first, so the object then stays
// live and can still be destroyed by a later call.
template <typename T>
RovoziError *destroyObject(const char *name, RovoziMutPointer handle)
{
    ZK_ENTER(name);
    // Destroying a null handle succeeds and does nothing, though the call has already been
    // recorded.
    if (!handle.Raw)
        return nullptr;
    // A second destroy of the same handle finds no entry in s_mine and ends in the type 4 error,
    // as does a handle of another kind. In neither case is anything freed.
    T *object = objectOf<T>(handle.Raw);
    if (!object || !FakeShared::Untrack(handle.Raw, FakeKindHandle))
        return FakeShared::NewError(4, std::string("not a live object: ") + name);
    {
        std::lock_guard lock(s_mineMutex);
        // The entry goes before the delete. Once memory is freed its address can be handed out
        // again, and a stale entry would make objectOf trust whatever lives there.
        s_mine.erase(handle.Raw);
    }
    delete object;
    return nullptr;
}

// Packs the items end to end in one block, with their lengths in a second. The items "ab", "" and
// "c" give the bytes "abc" and the lengths 2, 0, 1, so an empty item survives as a zero length.
RovoziBytestringArray newArray(const std::vector<std::string> &items)
{
    std::string all;
    // An empty list has no lengths block: the pointer is null and the count 0.
    auto *lengths = items.empty() ? nullptr : new std::size_t[items.size()];
    for (std::size_t i = 0; i < items.size(); ++i) {
        lengths[i] = items[i].size();
        all += items[i];
    }
    std::uint8_t *bytes = nullptr;
    // If there are items but all are empty, bytes stays null with length 0 while the lengths block
    // still exists. Each block is tracked by itself, and just when it was allocated.
    if (!all.empty()) {
        bytes = new std::uint8_t[all.size()];
        std::memcpy(bytes, all.data(), all.size());
        FakeShared::Track(bytes, FakeKindArrayPart);
    }
    if (lengths)
        FakeShared::Track(lengths, FakeKindArrayPart);
    return RovoziBytestringArray{{bytes, all.size()}, {lengths, items.size()}};
}

// Shared by all threads and not reset by any export, so a test that turns it off affects later
// links until it is turned on again.
bool s_linkWithEntropy = true;

} // namespace

// ---- group keys ----

// Secret params: master key byte i % 32 xor i. Public params: secret xor 0xA5. Identifier: public 1..32.
RovoziError *rovozi_group_secret_params_derive_from_master_key(std::uint8_t (*out)[289],
                                                               const std::uint8_t (*masterKey)[32])
{
    ZK_ENTER("rovozi_group_secret_params_derive_from_master_key");
    // The cast keeps the low byte of the xor. Byte 40 is master key byte 8 xor 40, and byte 256 is
    // master key byte 0 unchanged, because 256 has a zero low byte.
    for (std::size_t i = 0; i < 289; ++i)
        (*out)[i] = std::uint8_t((*masterKey)[i % 32] ^ i);
    return nullptr;
}

RovoziError *rovozi_group_secret_params_get_public_params(std::uint8_t (*out)[97],
                                                          const std::uint8_t (*secretParams)[289])
{
    ZK_ENTER("rovozi_group_secret_params_get_public_params");
    // Just the first 97 secret bytes are used. The step can be undone by applying the same xor
    // again.
    for (std::size_t i = 0; i < 97; ++i)
        (*out)[i] = std::uint8_t((*secretParams)[i] ^ 0xA5);
    return nullptr;
}

RovoziError *rovozi_group_public_params_get_group_identifier(std::uint8_t (*out)[32],
                                                             const std::uint8_t (*publicParams)[97])
{
    ZK_ENTER("rovozi_group_public_params_get_group_identifier");
    // *publicParams decays to a byte pointer, so + 1 skips one byte and not one whole array.
    // Identifier byte 0 is therefore master key byte 1, xor 1, xor 0xA5, which lets a test work
    // out the identifier from the master key.
    std::memcpy(*out, *publicParams + 1, 32);
    return nullptr;
}

// "B", randomness (32), secret params 0..7, plaintext length (LE 32), plaintext, padding zeros.
RovoziError *rovozi_group_secret_params_encrypt_blob_with_padding_deterministic(RovoziOwnedBuffer *out,
                                                                                const std::uint8_t (*secretParams)[289],
                                                                                const std::uint8_t (*randomness)[32],
                                                                                RovoziBorrowedBuffer plaintext,
                                                                                std::uint32_t paddingLength)
{
    ZK_ENTER("rovozi_group_secret_params_encrypt_blob_with_padding_deterministic");
    // An empty plaintext is an error and not an empty blob, so every blob made here carries at
    // least one byte of text.
    if (!plaintext.Base || plaintext.Length == 0)
        return refuse("empty blob");
    // The text starts at offset 45: 1 for the tag, 32 for the randomness, 8 for the params and 4
    // for the length. Five bytes of text with padding 3 make a blob of 53 bytes.
    const std::string text = bytesOf(plaintext);
    *out = FakeShared::NewBuffer("B" + bytesOf(randomness) + bytesOf(secretParams).substr(0, 8) +
                                 le32(std::uint32_t(text.size())) + text + std::string(paddingLength, '\0'));
    return nullptr;
}

RovoziError *rovozi_group_secret_params_decrypt_blob_with_padding(RovoziOwnedBuffer *out,
                                                                  const std::uint8_t (*secretParams)[289],
                                                                  RovoziBorrowedBuffer ciphertext)
{
    ZK_ENTER("rovozi_group_secret_params_decrypt_blob_with_padding");
    const std::string blob = bytesOf(ciphertext);
    // 45 is the size of the fixed header. Testing it first keeps the later substr calls within the
    // blob. The group is recognised by the eight param bytes at offset 33.
    if (blob.size() < 45 || blob[0] != 'B' || blob.substr(33, 8) != bytesOf(secretParams).substr(0, 8))
        return refuse("not a blob of this group");
    // readLe64 needs eight bytes, so the four stored ones are extended with zeros, which leaves
    // the value unchanged.
    const std::size_t length = std::size_t(readLe64(blob.substr(41, 4) + std::string(4, '\0'), 0));
    // The subtraction cannot wrap because the size is already known to be at least 45. A length
    // below the remainder is normal, since the rest is padding: in the 53-byte blob above, 5 is
    // compared with 8 and bytes 45 to 49 are returned.
    if (length > blob.size() - 45)
        return refuse("blob length");
    *out = FakeShared::NewBuffer(blob.substr(45, length));
    return nullptr;
}

// 0, service id xor secret params 0..16, secret params 17..63.
RovoziError *rovozi_group_secret_params_encrypt_service_id(std::uint8_t (*out)[65],
                                                           const std::uint8_t (*secretParams)[289],
                                                           const std::uint8_t (*serviceId)[17])
{
    ZK_ENTER("rovozi_group_secret_params_encrypt_service_id");
    (*out)[0] = 0;
    // The id is hidden in bytes 1 to 17 by an xor with the params, so the same xor in the decrypt
    // export brings it back.
    for (std::size_t i = 0; i < 17; ++i)
        (*out)[1 + i] = (*serviceId)[i] ^ (*secretParams)[i];
    // Bytes 18 to 64 identify the group, and 18 + 47 fills the 65 bytes exactly. Decryption
    // compares this part, so its offset and length must change in both places together.
    std::memcpy(*out + 18, *secretParams + 17, 47);
    return nullptr;
}

RovoziError *rovozi_group_secret_params_decrypt_service_id(std::uint8_t (*out)[17],
                                                           const std::uint8_t (*secretParams)[289],
                                                           const std::uint8_t (*ciphertext)[65])
{
    ZK_ENTER("rovozi_group_secret_params_decrypt_service_id");
    // These 47 param bytes cover every position of the 32-byte master key, since the derivation
    // repeats it. Params derived from a different master key therefore do not match, and the call
    // is refused before *out is written.
    if (std::memcmp(*ciphertext + 18, *secretParams + 17, 47) != 0)
        return refuse("not a member of this group");
    for (std::size_t i = 0; i < 17; ++i)
        (*out)[i] = (*ciphertext)[1 + i] ^ (*secretParams)[i];
    return nullptr;
}

// Ciphertext: 0, profile key xor the member's id (byte i % 17), secret params 0..31.
RovoziError *rovozi_group_secret_params_decrypt_profile_key(std::uint8_t (*out)[32],
                                                            const std::uint8_t (*secretParams)[289],
                                                            const std::uint8_t (*ciphertext)[65],
                                                            const std::uint8_t (*serviceId)[17])
{
    ZK_ENTER("rovozi_group_secret_params_decrypt_profile_key");
    // The group mark sits at 33 here, after the tag byte and the 32 hidden key bytes, and it uses
    // params from 0 and not from 17 as service ids do. A ciphertext of one kind is thus not laid
    // out like the other.
    if (std::memcmp(*ciphertext + 33, *secretParams, 32) != 0)
        return refuse("not a profile key of this group");
    // The 17-byte id is repeated over 32 bytes, so key byte 20 uses id byte 3. The id itself is
    // not checked: another member's id gives other key bytes, not an error.
    for (std::size_t i = 0; i < 32; ++i)
        (*out)[i] = (*ciphertext)[1 + i] ^ (*serviceId)[i % 17];
    return nullptr;
}

// ---- group credentials ----

RovoziError *rovozi_server_public_params_deserialize(RovoziMutPointer *out, RovoziBorrowedBuffer params)
{
    ZK_ENTER("rovozi_server_public_params_deserialize");
    // Checked before the pause and before newObject, so a refusal is immediate and leaves no
    // tracked object behind.
    if (params.Length != 673)
        return refuse("server params are 673 bytes");
    // Deserializing takes librovozi a while (point checks); the pause lets racing first uses overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Each call makes a new object with its own handle, even for equal bytes, so a caller that
    // deserializes twice has two handles to release.
    ServerParams *object = newObject<ServerParams>();
    object->bytes = bytesOf(params);
    // Raw is a void pointer, so the conversion to the base must happen here. objectOf later casts
    // Raw straight back to ZkObject, which is valid just for this form.
    out->Raw = static_cast<ZkObject *>(object);
    return nullptr;
}

// "AC", ACI (17), PNI (17), redemption time (LE 64), response.
RovoziError *rovozi_server_public_params_receive_auth_credential_with_pni_as_service_id(
    RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*aci)[17],
    const std::uint8_t (*pni)[17], std::uint64_t redemptionTime, RovoziBorrowedBuffer authCredentialResponse)
{
    ZK_ENTER("rovozi_server_public_params_receive_auth_credential_with_pni_as_service_id");
    // objectOf gives null for a missing, released or wrong-kind handle, so those cases end in this
    // refusal as well as an empty response.
    if (!objectOf<ServerParams>(serverParams.Raw) || authCredentialResponse.Length == 0)
        return refuse("bad auth credential arguments");
    *out = FakeShared::NewBuffer("AC" + bytesOf(aci) + bytesOf(pni) + le64(redemptionTime) +
                                 bytesOf(authCredentialResponse));
    return nullptr;
}

// "AP", randomness, group secret params 0..7, credential.
RovoziError *rovozi_server_public_params_create_auth_credential_with_pni_presentation_deterministic(
    RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32],
    const std::uint8_t (*groupSecretParams)[289], RovoziBorrowedBuffer authCredential)
{
    ZK_ENTER("rovozi_server_public_params_create_auth_credential_with_pni_presentation_deterministic");
    const std::string credential = bytesOf(authCredential);
    // The tag is what keeps credentials of different kinds apart. One that begins with "BK" or
    // "LA", for example, is refused here.
    if (!objectOf<ServerParams>(serverParams.Raw) || !startsWith(credential, "AC"))
        return refuse("not an auth credential");
    *out = FakeShared::NewBuffer("AP" + bytesOf(randomness) + bytesOf(groupSecretParams).substr(0, 8) + credential);
    return nullptr;
}

// Context: randomness (32), service id (17), profile key (32), zeros. Request: the context's first 329 bytes.
RovoziError *rovozi_server_public_params_create_profile_key_credential_request_context_deterministic(
    std::uint8_t (*out)[473], RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32],
    const std::uint8_t (*serviceId)[17], const std::uint8_t (*profileKey)[32])
{
    ZK_ENTER("rovozi_server_public_params_create_profile_key_credential_request_context_deterministic");
    if (!objectOf<ServerParams>(serverParams.Raw))
        return refuse("not server params");
    // The fields take 32 + 17 + 32 = 81 bytes, and write fills the other 392 with zeros. The
    // service id thus lies at offset 32, where the receive export reads it.
    write(out, bytesOf(randomness) + bytesOf(serviceId) + bytesOf(profileKey));
    return nullptr;
}

RovoziError *rovozi_profile_key_credential_request_context_get_request(std::uint8_t (*out)[329],
                                                                       const std::uint8_t (*context)[473])
{
    ZK_ENTER("rovozi_profile_key_credential_request_context_get_request");
    // All 81 meaningful bytes lie within the first 329, so a test can read the randomness, service
    // id and profile key from the request alone.
    std::memcpy(*out, *context, 329);
    return nullptr;
}

// The context's service id (17), the current time (LE 64), the response's first 128 bytes.
RovoziError *rovozi_server_public_params_receive_expiring_profile_key_credential(std::uint8_t (*out)[153],
                                                                                 RovoziConstPointer serverParams,
                                                                                 const std::uint8_t (*context)[473],
                                                                                 const std::uint8_t (*response)[497],
                                                                                 std::uint64_t currentTime)
{
    ZK_ENTER("rovozi_server_public_params_receive_expiring_profile_key_credential");
    // A time of zero is refused, so a caller that forgets to pass the current time gets an error
    // and not a credential.
    if (!objectOf<ServerParams>(serverParams.Raw) || currentTime == 0)
        return refuse("bad profile key credential arguments");
    // The parts add up to 17 + 8 + 128 = 153, the exact size of the output, so nothing is padded
    // or cut. The service id comes from the context, which ties the credential to the earlier
    // request.
    write(out, bytesOf(context).substr(32, 17) + le64(currentTime) + bytesOf(response).substr(0, 128));
    return nullptr;
}

// "PP", randomness, group secret params 0..7, credential.
RovoziError *rovozi_server_public_params_create_expiring_profile_key_credential_presentation_deterministic(
    RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32],
    const std::uint8_t (*groupSecretParams)[289], const std::uint8_t (*credential)[153])
{
    ZK_ENTER("rovozi_server_public_params_create_expiring_profile_key_credential_presentation_deterministic");
    // The credential has a fixed size and no tag, so there is nothing to check in it. The result
    // is 2 + 32 + 8 + 153 = 195 bytes long.
    if (!objectOf<ServerParams>(serverParams.Raw))
        return refuse("not server params");
    *out = FakeShared::NewBuffer("PP" + bytesOf(randomness) + bytesOf(groupSecretParams).substr(0, 8) +
                                 bytesOf(credential));
    return nullptr;
}

// ---- group send endorsements ----

// Response: expiration (LE 64) and anything. Endorsements: "E" + member id per member, then "C" +
// the ids of every member but the local user. Combined: "C" + the ids of the parts. Token: "T" +
// the ids. Full token: "F" + expiration (LE 64) + token.
RovoziError *rovozi_group_send_endorsements_response_receive_and_combine_with_service_ids(
    RovoziBytestringArray *out, RovoziBorrowedBuffer response, RovoziBorrowedBuffer groupMembers,
    const std::uint8_t (*localUser)[17], std::uint64_t now, const std::uint8_t (*groupSecretParams)[289],
    RovoziConstPointer serverParams)
{
    ZK_ENTER("rovozi_group_send_endorsements_response_receive_and_combine_with_service_ids");
    const std::string members = bytesOf(groupMembers);
    const std::string local = bytesOf(localUser);
    // The members arrive as one run of 17-byte ids with no separators, so a length that is not a
    // multiple of 17 means a broken list. An empty list is tested separately, because 0 is a
    // multiple of 17.
    if (!objectOf<ServerParams>(serverParams.Raw) || response.Length < 8 || members.empty() ||
        members.size() % 17 != 0 || now == 0 || !groupSecretParams)
        return refuse("bad endorsement arguments");
    // The result has one item more than there are members. For members A, B, C with B as the local
    // user it is EA, EB, EC and then CAC, the last being "C" with the ids A and C. Items keep the
    // order of the input.
    std::vector<std::string> endorsements;
    std::string others;
    bool localIsMember = false;
    for (std::size_t at = 0; at < members.size(); at += 17) {
        const std::string member = members.substr(at, 17);
        endorsements.push_back("E" + member);
        if (member == local)
            localIsMember = true;
        else
            others += member;
    }
    // Tested after the loop and before newArray, so a refusal allocates nothing and leaves *out
    // alone.
    if (!localIsMember)
        return refuse("the local user is not a member");
    // When the local user is the sole member, this last item is a bare "C" with no ids, and the
    // combine and token exports accept it.
    endorsements.push_back("C" + others);
    *out = newArray(endorsements);
    return nullptr;
}

RovoziError *rovozi_group_send_endorsements_response_get_expiration(std::uint64_t *out, RovoziBorrowedBuffer response)
{
    ZK_ENTER("rovozi_group_send_endorsements_response_get_expiration");
    // The expiration fills the first eight bytes, so the check keeps readLe64 within the response.
    // Anything after them is ignored here.
    if (response.Length < 8)
        return refuse("not an endorsements response");
    *out = readLe64(bytesOf(response), 0);
    return nullptr;
}

RovoziError *rovozi_group_send_endorsement_combine(RovoziOwnedBuffer *out, RovoziBorrowedSliceOfBuffers endorsements)
{
    ZK_ENTER("rovozi_group_send_endorsement_combine");
    // With no parts the result is a bare "C", not an error.
    std::string combined = "C";
    for (std::size_t i = 0; i < endorsements.Length; ++i) {
        const std::string part = bytesOf(endorsements.Base[i]);
        // Combined endorsements are accepted as parts too, so results can be combined again.
        // Combining "EA" with "CBC" gives "CABC": the tags drop out, while the ids keep their
        // order and are not deduplicated.
        if (part.empty() || (part[0] != 'E' && part[0] != 'C'))
            return refuse("not an endorsement");
        combined += part.substr(1);
    }
    *out = FakeShared::NewBuffer(combined);
    return nullptr;
}

RovoziError *rovozi_group_send_endorsement_to_token(RovoziOwnedBuffer *out, RovoziBorrowedBuffer endorsement,
                                                    const std::uint8_t (*groupSecretParams)[289])
{
    ZK_ENTER("rovozi_group_send_endorsement_to_token");
    const std::string part = bytesOf(endorsement);
    // The params must be present but do not enter the token, so tokens of the same endorsement are
    // equal whichever group's params are passed.
    if (part.empty() || (part[0] != 'E' && part[0] != 'C') || !groupSecretParams)
        return refuse("not an endorsement");
    *out = FakeShared::NewBuffer("T" + part.substr(1));
    return nullptr;
}

RovoziError *rovozi_group_send_token_to_full_token(RovoziOwnedBuffer *out, RovoziBorrowedBuffer token,
                                                   std::uint64_t expiration)
{
    ZK_ENTER("rovozi_group_send_token_to_full_token");
    const std::string bytes = bytesOf(token);
    // The token goes into the result with its "T" still on, at offset 9 after the "F" and the
    // eight expiration bytes. A full token begins with "F", so it is refused if it is passed in
    // again.
    if (!startsWith(bytes, "T"))
        return refuse("not a token");
    *out = FakeShared::NewBuffer("F" + le64(expiration) + bytes);
    return nullptr;
}

// ---- call-link credentials ----

// Secret params: "LS" + root key twice. Public params: "LP" + the same.
RovoziError *rovozi_call_link_secret_params_derive_from_root_key(RovoziOwnedBuffer *out, RovoziBorrowedBuffer rootKey)
{
    ZK_ENTER("rovozi_call_link_secret_params_derive_from_root_key");
    // The fixed length is what makes the secret params 2 + 16 + 16 = 34 bytes long.
    if (rootKey.Length != 16)
        return refuse("root keys are 16 bytes");
    *out = FakeShared::NewBuffer("LS" + bytesOf(rootKey) + bytesOf(rootKey));
    return nullptr;
}

RovoziError *rovozi_call_link_secret_params_get_public_params(RovoziOwnedBuffer *out, RovoziBorrowedBuffer secretParams)
{
    ZK_ENTER("rovozi_call_link_secret_params_get_public_params");
    const std::string secret = bytesOf(secretParams);
    // Swaps the tag and keeps the other bytes, so public params are refused if they are passed in
    // as secret ones.
    if (!startsWith(secret, "LS"))
        return refuse("not call-link secret params");
    *out = FakeShared::NewBuffer("LP" + secret.substr(2));
    return nullptr;
}

// "LA", user id (17), redemption time (LE 64), response.
RovoziError *rovozi_call_link_auth_credential_response_receive(RovoziOwnedBuffer *out, RovoziBorrowedBuffer response,
                                                               const std::uint8_t (*userId)[17],
                                                               std::uint64_t redemptionTime,
                                                               RovoziBorrowedBuffer serverParams)
{
    ZK_ENTER("rovozi_call_link_auth_credential_response_receive");
    // The server params come as plain bytes here and not as a handle. Their length is checked, but
    // their content does not enter the credential.
    if (serverParams.Length != 225 || response.Length == 0)
        return refuse("bad call-link credential arguments");
    *out = FakeShared::NewBuffer("LA" + bytesOf(userId) + le64(redemptionTime) + bytesOf(response));
    return nullptr;
}

// "LX", randomness, user id, secret params; the credential must be this user's for that day.
RovoziError *rovozi_call_link_auth_credential_present_deterministic(
    RovoziOwnedBuffer *out, RovoziBorrowedBuffer credential, const std::uint8_t (*userId)[17],
    std::uint64_t redemptionTime, RovoziBorrowedBuffer serverParams, RovoziBorrowedBuffer callLinkSecretParams,
    const std::uint8_t (*randomness)[32])
{
    ZK_ENTER("rovozi_call_link_auth_credential_present_deterministic");
    const std::string bytes = bytesOf(credential);
    // 27 is 2 for the tag, 17 for the id and 8 for the time. The size test must stand before
    // readLe64, which reads bytes 19 to 26 without a check of its own. A redemption time other
    // than the one the credential was received with is refused.
    if (serverParams.Length != 225 || !startsWith(bytes, "LA") || bytes.size() < 27 ||
        bytes.substr(2, 17) != bytesOf(userId) || readLe64(bytes, 19) != redemptionTime)
        return refuse("not this user's credential");
    *out = FakeShared::NewBuffer("LX" + bytesOf(randomness) + bytesOf(userId) + bytesOf(callLinkSecretParams));
    return nullptr;
}

// Context: "LC", randomness, room id. Request: "LR" + the rest of the context.
RovoziError *rovozi_create_call_link_credential_request_context_new_deterministic(RovoziOwnedBuffer *out,
                                                                                  RovoziBorrowedBuffer roomId,
                                                                                  const std::uint8_t (*randomness)[32])
{
    ZK_ENTER("rovozi_create_call_link_credential_request_context_new_deterministic");
    // With 32 bytes of randomness and this length, a context is exactly 66 bytes, which the
    // receive export relies on.
    if (roomId.Length != 32)
        return refuse("room ids are 32 bytes");
    *out = FakeShared::NewBuffer("LC" + bytesOf(randomness) + bytesOf(roomId));
    return nullptr;
}

RovoziError *rovozi_create_call_link_credential_request_context_get_request(RovoziOwnedBuffer *out,
                                                                            RovoziBorrowedBuffer context)
{
    ZK_ENTER("rovozi_create_call_link_credential_request_context_get_request");
    const std::string bytes = bytesOf(context);
    // The randomness and the room id pass into the request unchanged; the tag alone tells a
    // request from a context.
    if (!startsWith(bytes, "LC"))
        return refuse("not a request context");
    *out = FakeShared::NewBuffer("LR" + bytes.substr(2));
    return nullptr;
}

// "LK", user id, room id (from the context), response.
RovoziError *rovozi_create_call_link_credential_request_context_receive_response(RovoziOwnedBuffer *out,
                                                                                 RovoziBorrowedBuffer context,
                                                                                 RovoziBorrowedBuffer response,
                                                                                 const std::uint8_t (*userId)[17],
                                                                                 RovoziBorrowedBuffer serverParams)
{
    ZK_ENTER("rovozi_create_call_link_credential_request_context_receive_response");
    const std::string bytes = bytesOf(context);
    // The exact size, 2 + 32 + 32 = 66, guarantees that substr(34) below is the whole 32-byte room
    // id and nothing else.
    if (serverParams.Length != 225 || !startsWith(bytes, "LC") || bytes.size() != 66 || response.Length == 0)
        return refuse("bad create-call-link arguments");
    *out = FakeShared::NewBuffer("LK" + bytesOf(userId) + bytes.substr(34) + bytesOf(response));
    return nullptr;
}

// "LY", randomness, user id, room id; the credential must be this user's for this room.
RovoziError *rovozi_create_call_link_credential_present_deterministic(
    RovoziOwnedBuffer *out, RovoziBorrowedBuffer credential, RovoziBorrowedBuffer roomId,
    const std::uint8_t (*userId)[17], RovoziBorrowedBuffer serverParams, RovoziBorrowedBuffer callLinkSecretParams,
    const std::uint8_t (*randomness)[32])
{
    ZK_ENTER("rovozi_create_call_link_credential_present_deterministic");
    const std::string bytes = bytesOf(credential);
    // 51 is 2 + 17 + 32, the credential before its response bytes. The user id is compared at
    // offset 2 and the room id at 19, so a room id that is not 32 bytes long cannot match.
    if (serverParams.Length != 225 || !startsWith(bytes, "LK") || bytes.size() < 51 ||
        bytes.substr(2, 17) != bytesOf(userId) || bytes.substr(19, 32) != bytesOf(roomId) ||
        callLinkSecretParams.Length == 0)
        return refuse("not this user's credential for this room");
    *out = FakeShared::NewBuffer("LY" + bytesOf(randomness) + bytesOf(userId) + bytesOf(roomId));
    return nullptr;
}

// ---- backup keys and credentials ----

// Backup key: pool byte i xor pool byte i + 32.
RovoziError *rovozi_account_entropy_pool_derive_backup_key(std::uint8_t (*out)[32], const char *accountEntropyPool)
{
    ZK_ENTER("rovozi_account_entropy_pool_derive_backup_key");
    // A null pointer must not reach std::string, so it becomes an empty string, which isPool then
    // refuses.
    const std::string pool = accountEntropyPool ? accountEntropyPool : "";
    if (!isPool(pool))
        return refuse("not an account entropy pool");
    // Pairs each character of the first half with one of the second. A pool of 32 times "a" and
    // then 32 times "b" gives 0x61 xor 0x62, so every key byte is 3.
    for (std::size_t i = 0; i < 32; ++i)
        (*out)[i] = std::uint8_t(pool[i] ^ pool[i + 32]);
    return nullptr;
}

// Context: "BC", backup key, ACI UUID. Request: "BR" + the rest.
RovoziError *rovozi_backup_auth_credential_request_context_new(RovoziOwnedBuffer *out,
                                                               const std::uint8_t (*backupKey)[32], RovoziUuid aci)
{
    // The id comes as a 16-byte UUID here, not in the 17-byte form that the key derivations take,
    // so a context is 2 + 32 + 16 = 50 bytes.
    ZK_ENTER("rovozi_backup_auth_credential_request_context_new");
    *out =
        FakeShared::NewBuffer("BC" + bytesOf(backupKey) + std::string(reinterpret_cast<const char *>(aci.Bytes), 16));
    return nullptr;
}

RovoziError *rovozi_backup_auth_credential_request_context_get_request(RovoziOwnedBuffer *out,
                                                                       RovoziBorrowedBuffer context)
{
    ZK_ENTER("rovozi_backup_auth_credential_request_context_get_request");
    const std::string bytes = bytesOf(context);
    // The request carries the backup key and the id in the clear after its tag, so a test can
    // check which key a request was made from.
    if (!startsWith(bytes, "BC"))
        return refuse("not a backup request context");
    *out = FakeShared::NewBuffer("BR" + bytes.substr(2));
    return nullptr;
}

// Credential: "BK", redemption time (LE 64), response (its first byte is the backup level).
RovoziError *rovozi_backup_auth_credential_request_context_receive_response(RovoziOwnedBuffer *out,
                                                                            RovoziBorrowedBuffer context,
                                                                            RovoziBorrowedBuffer response,
                                                                            std::uint64_t expectedRedemptionTime,
                                                                            RovoziBorrowedBuffer serverParams)
{
    ZK_ENTER("rovozi_backup_auth_credential_request_context_receive_response");
    // Of the context just the tag is looked at; its key and id do not pass into the credential.
    // The response must not be empty, because its first byte is later read as the backup level.
    if (serverParams.Length != 673 || !startsWith(bytesOf(context), "BC") || response.Length == 0)
        return refuse("bad backup credential arguments");
    *out = FakeShared::NewBuffer("BK" + le64(expectedRedemptionTime) + bytesOf(response));
    return nullptr;
}

// "BP", randomness, credential.
RovoziError *rovozi_backup_auth_credential_present_deterministic(RovoziOwnedBuffer *out,
                                                                 RovoziBorrowedBuffer credential,
                                                                 RovoziBorrowedBuffer serverParams,
                                                                 const std::uint8_t (*randomness)[32])
{
    ZK_ENTER("rovozi_backup_auth_credential_present_deterministic");
    // The whole credential goes in after the randomness, so its "BK" tag is found at offset 34 of
    // the presentation.
    if (serverParams.Length != 673 || !startsWith(bytesOf(credential), "BK"))
        return refuse("not a backup credential");
    *out = FakeShared::NewBuffer("BP" + bytesOf(randomness) + bytesOf(credential));
    return nullptr;
}

RovoziError *rovozi_backup_auth_credential_get_backup_level(std::uint8_t *out, RovoziBorrowedBuffer credential)
{
    ZK_ENTER("rovozi_backup_auth_credential_get_backup_level");
    const std::string bytes = bytesOf(credential);
    // The level is at offset 10, after the tag and the eight time bytes, so at least 11 bytes are
    // needed. A credential from the receive export has them, since an empty response was refused
    // there.
    if (!startsWith(bytes, "BK") || bytes.size() < 11)
        return refuse("not a backup credential");
    *out = std::uint8_t(bytes[10]);
    return nullptr;
}

// Private key: backup key byte i xor ACI byte i % 17.
RovoziError *rovozi_backup_key_derive_ec_key(RovoziMutPointer *out, const std::uint8_t (*backupKey)[32],
                                             const std::uint8_t (*aci)[17])
{
    ZK_ENTER("rovozi_backup_key_derive_ec_key");
    std::string key(32, '\0');
    for (std::size_t i = 0; i < 32; ++i)
        key[i] = char((*backupKey)[i] ^ (*aci)[i % 17]);
    // This handle comes from the shared key registry and not from newObject, so objectOf does not
    // know it and the destroy exports in this file would refuse it.
    out->Raw = FakeShared::NewKey(true, key);
    return nullptr;
}

// Media id: backup key byte i xor name byte i % length.
RovoziError *rovozi_backup_key_derive_media_id(std::uint8_t (*out)[15], const std::uint8_t (*backupKey)[32],
                                               const char *mediaName)
{
    ZK_ENTER("rovozi_backup_key_derive_media_id");
    const std::string name = mediaName ? mediaName : "";
    // An empty name has to be refused, because the loop takes a remainder by its length.
    if (name.empty())
        return refuse("empty media name");
    // A short name repeats: with "abc", byte 4 uses "b". Just the first 15 bytes of a longer name
    // count, so names in a test must differ within those to get different ids.
    for (std::size_t i = 0; i < 15; ++i)
        (*out)[i] = std::uint8_t((*backupKey)[i] ^ name[i % name.size()]);
    return nullptr;
}

// Media key: backup key byte i % 32 xor media id byte i % 15 xor i.
RovoziError *rovozi_backup_key_derive_media_encryption_key(std::uint8_t (*out)[64], const std::uint8_t (*backupKey)[32],
                                                           const std::uint8_t (*mediaId)[15])
{
    ZK_ENTER("rovozi_backup_key_derive_media_encryption_key");
    // The xor with i keeps the 64 bytes from simply repeating the 32-byte key: bytes 0 and 32
    // share a key byte but differ in the media id byte and in i.
    for (std::size_t i = 0; i < 64; ++i)
        (*out)[i] = std::uint8_t((*backupKey)[i % 32] ^ (*mediaId)[i % 15] ^ i);
    return nullptr;
}

// AES key: pool byte i xor ACI byte i % 17; HMAC key: pool byte i + 32 xor the same.
RovoziError *rovozi_message_backup_key_from_account_entropy_pool(RovoziMutPointer *out, const char *accountEntropyPool,
                                                                 const std::uint8_t (*aci)[17],
                                                                 const std::uint8_t (*forwardSecrecyToken)[32])
{
    ZK_ENTER("rovozi_message_backup_key_from_account_entropy_pool");
    const std::string pool = accountEntropyPool ? accountEntropyPool : "";
    // The token pointer must be null, so a caller that passes a forward-secrecy token is told so.
    // Both checks come before newObject, so a refusal leaves no object to be reported as a leak.
    if (!isPool(pool) || forwardSecrecyToken)
        return refuse("bad message backup key arguments");
    BackupKeyObject *key = newObject<BackupKeyObject>();
    // Both strings need their full size before the loop, which assigns by index and does not
    // append.
    key->aesKey.resize(32);
    key->hmacKey.resize(32);
    for (std::size_t i = 0; i < 32; ++i) {
        key->aesKey[i] = char(pool[i] ^ (*aci)[i % 17]);
        key->hmacKey[i] = char(pool[i + 32] ^ (*aci)[i % 17]);
    }
    out->Raw = static_cast<ZkObject *>(key);
    return nullptr;
}

// Backup id: key byte i xor key byte i + 16 xor ACI byte i + 1.
RovoziError *rovozi_backup_key_derive_backup_id(std::uint8_t (*out)[16], const std::uint8_t (*backupKey)[32],
                                                const std::uint8_t (*aci)[17])
{
    ZK_ENTER("rovozi_backup_key_derive_backup_id");
    // The + 1 skips the first byte of the 17-byte id, so the other 16 bytes match the 16 of the
    // output one to one.
    for (std::size_t i = 0; i < 16; ++i)
        (*out)[i] = (*backupKey)[i] ^ (*backupKey)[i + 16] ^ (*aci)[i + 1];
    return nullptr;
}

// AES key: key byte i xor backup id byte i % 16; HMAC key: key byte i xor 0x36.
RovoziError *rovozi_message_backup_key_from_backup_key_and_backup_id(RovoziMutPointer *out,
                                                                     const std::uint8_t (*backupKey)[32],
                                                                     const std::uint8_t (*backupId)[16],
                                                                     const std::uint8_t (*forwardSecrecyToken)[32])
{
    ZK_ENTER("rovozi_message_backup_key_from_backup_key_and_backup_id");
    // Follows the same rule as the pool variant above: a token is refused before any object
    // exists.
    if (forwardSecrecyToken)
        return refuse("no forward-secrecy token expected");
    BackupKeyObject *key = newObject<BackupKeyObject>();
    key->aesKey.resize(32);
    key->hmacKey.resize(32);
    // The backup id affects the AES key alone. Two ids with one backup key give different AES keys
    // but equal HMAC keys, which shows a test which input changed.
    for (std::size_t i = 0; i < 32; ++i) {
        key->aesKey[i] = char((*backupKey)[i] ^ (*backupId)[i % 16]);
        key->hmacKey[i] = char((*backupKey)[i] ^ 0x36);
    }
    out->Raw = static_cast<ZkObject *>(key);
    return nullptr;
}

RovoziError *rovozi_message_backup_key_get_aes_key(std::uint8_t (*out)[32], RovoziConstPointer handle)
{
    ZK_ENTER("rovozi_message_backup_key_get_aes_key");
    // The object keeps its keys, so a getter can be called any number of times until the handle is
    // destroyed.
    BackupKeyObject *key = objectOf<BackupKeyObject>(handle.Raw);
    if (!key)
        return FakeShared::NewError(4, "not a message backup key");
    write(out, key->aesKey);
    return nullptr;
}

RovoziError *rovozi_message_backup_key_get_hmac_key(std::uint8_t (*out)[32], RovoziConstPointer handle)
{
    ZK_ENTER("rovozi_message_backup_key_get_hmac_key");
    BackupKeyObject *key = objectOf<BackupKeyObject>(handle.Raw);
    if (!key)
        return FakeShared::NewError(4, "not a message backup key");
    // Takes its own copy, so the caller's 32 bytes stay valid after the handle has been destroyed.
    write(out, key->hmacKey);
    return nullptr;
}

RovoziError *rovozi_message_backup_key_destroy(RovoziMutPointer key)
{
    // The name is passed along because it serves both to script a failure of this export and to
    // word the error for a bad handle.
    return destroyObject<BackupKeyObject>("rovozi_message_backup_key_destroy", key);
}

// ---- PIN hashing and the SVR2 session ----

// Access key: PIN byte i % n xor mrenclave byte i % m xor username byte i % k; encryption key: its complement.
RovoziError *rovozi_pin_hash_from_username_mrenclave(RovoziMutPointer *out, RovoziBorrowedBuffer pin,
                                                     const char *username, RovoziBorrowedBuffer mrenclave)
{
    ZK_ENTER("rovozi_pin_hash_from_username_mrenclave");
    const std::string pinBytes = bytesOf(pin);
    const std::string name = username ? username : "";
    const std::string enclave = bytesOf(mrenclave);
    // Each of the three is indexed by a remainder of its own length in the loop, so none may be
    // empty. A null username counts as empty.
    if (pinBytes.empty() || name.empty() || enclave.empty())
        return refuse("bad PIN hash arguments");
    PinHash *hash = newObject<PinHash>();
    hash->accessKey.resize(32);
    hash->encryptionKey.resize(32);
    // Shorter inputs repeat on their own cycle: with a four-digit PIN, byte 5 uses PIN byte 1. The
    // complement makes the two keys differ in every byte, so a caller that mixes them up is
    // noticed.
    for (std::size_t i = 0; i < 32; ++i) {
        hash->accessKey[i] = char(pinBytes[i % pinBytes.size()] ^ enclave[i % enclave.size()] ^ name[i % name.size()]);
        hash->encryptionKey[i] = char(~hash->accessKey[i]);
    }
    out->Raw = static_cast<ZkObject *>(hash);
    return nullptr;
}

RovoziError *rovozi_pin_hash_access_key(std::uint8_t (*out)[32], RovoziConstPointer handle)
{
    ZK_ENTER("rovozi_pin_hash_access_key");
    PinHash *hash = objectOf<PinHash>(handle.Raw);
    // Type 4 reports a bad handle, unlike the type 10 given for bad PIN arguments above.
    if (!hash)
        return FakeShared::NewError(4, "not a PIN hash");
    write(out, hash->accessKey);
    return nullptr;
}

RovoziError *rovozi_pin_hash_encryption_key(std::uint8_t (*out)[32], RovoziConstPointer handle)
{
    ZK_ENTER("rovozi_pin_hash_encryption_key");
    PinHash *hash = objectOf<PinHash>(handle.Raw);
    if (!hash)
        return FakeShared::NewError(4, "not a PIN hash");
    // Hands out the stored key and derives nothing again, so it stays the exact complement of what
    // the access key export returns.
    write(out, hash->encryptionKey);
    return nullptr;
}

RovoziError *rovozi_pin_hash_destroy(RovoziMutPointer pinHash)
{
    return destroyObject<PinHash>("rovozi_pin_hash_destroy", pinHash);
}

// Lock: key byte i xor 0x5C.
RovoziError *rovozi_svr_key_derive_registration_lock(std::uint8_t (*out)[32], const std::uint8_t (*svrKey)[32])
{
    ZK_ENTER("rovozi_svr_key_derive_registration_lock");
    // One fixed xor on each byte: a zero key byte gives 0x5C, and applying the step to the lock
    // gives the key back.
    for (std::size_t i = 0; i < 32; ++i)
        (*out)[i] = (*svrKey)[i] ^ 0x5C;
    return nullptr;
}

// The attestation must begin with the enclave identity. The handshake: "HELLO" out, "WELCOME" in;
// then requests go out as "S" + plaintext and answers come in as "R" + plaintext.
RovoziError *rovozi_svr2_client_new(RovoziMutPointer *out, RovoziBorrowedBuffer mrenclave,
                                    RovoziBorrowedBuffer attestationMessage, std::uint64_t currentTime)
{
    ZK_ENTER("rovozi_svr2_client_new");
    const std::string enclave = bytesOf(mrenclave);
    // The attestation may continue after the identity, as just its start is compared. An empty
    // identity is refused first, since any message would begin with it.
    if (enclave.empty() || currentTime == 0 || !startsWith(bytesOf(attestationMessage), enclave.c_str()))
        return FakeShared::NewError(12, "attestation refused");
    // The new state has stage 0, so the initial request is the one session call it accepts at this
    // point.
    out->Raw = static_cast<ZkObject *>(newObject<SgxState>());
    return nullptr;
}

RovoziError *rovozi_sgx_client_state_initial_request(RovoziOwnedBuffer *out, RovoziConstPointer clientState)
{
    ZK_ENTER("rovozi_sgx_client_state_initial_request");
    SgxState *state = objectOf<SgxState>(clientState.Raw);
    // A repeated call finds stage 1 and fails, so there is one hello for each client state.
    if (!state || state->stage != 0)
        return FakeShared::NewError(4, "not a new SGX client state");
    state->stage = 1;
    *out = FakeShared::NewBuffer("HELLO");
    return nullptr;
}

RovoziError *rovozi_sgx_client_state_complete_handshake(RovoziConstPointer clientState,
                                                        RovoziBorrowedBuffer handshakeResponse)
{
    ZK_ENTER("rovozi_sgx_client_state_complete_handshake");
    SgxState *state = objectOf<SgxState>(clientState.Raw);
    // The answer must be exactly "WELCOME". After a wrong one the stage stays at 1, so the
    // handshake can still be completed by a later call with the right answer.
    if (!state || state->stage != 1 || bytesOf(handshakeResponse) != "WELCOME")
        return FakeShared::NewError(13, "handshake failed");
    state->stage = 2;
    return nullptr;
}

RovoziError *rovozi_sgx_client_state_established_send(RovoziOwnedBuffer *out, RovoziConstPointer clientState,
                                                      RovoziBorrowedBuffer plaintext)
{
    ZK_ENTER("rovozi_sgx_client_state_established_send");
    SgxState *state = objectOf<SgxState>(clientState.Raw);
    // Sending needs stage 2, so it fails both before the hello and between the hello and the
    // welcome. It leaves the stage alone, so messages can follow one another freely.
    if (!state || state->stage != 2)
        return FakeShared::NewError(13, "no established session");
    *out = FakeShared::NewBuffer("S" + bytesOf(plaintext));
    return nullptr;
}

RovoziError *rovozi_sgx_client_state_established_recv(RovoziOwnedBuffer *out, RovoziConstPointer clientState,
                                                      RovoziBorrowedBuffer ciphertext)
{
    ZK_ENTER("rovozi_sgx_client_state_established_recv");
    SgxState *state = objectOf<SgxState>(clientState.Raw);
    const std::string bytes = bytesOf(ciphertext);
    // Requests and answers have different tags, so a sent message that is fed straight back is
    // refused. An answer of just "R" is accepted and gives an empty plaintext.
    if (!state || state->stage != 2 || !startsWith(bytes, "R"))
        return FakeShared::NewError(13, "cannot read the answer");
    *out = FakeShared::NewBuffer(bytes.substr(1));
    return nullptr;
}

RovoziError *rovozi_sgx_client_state_destroy(RovoziMutPointer clientState)
{
    // Works at any stage, so a session whose handshake failed is released in the same way as an
    // established one.
    return destroyObject<SgxState>("rovozi_sgx_client_state_destroy", clientState);
}

// ---- profile keys ----

// Version: lower-case hex of profile key byte i xor service id byte i % 17 (32 bytes, 64 digits).
RovoziError *rovozi_profile_key_get_profile_key_version(std::uint8_t (*out)[64], const std::uint8_t (*profileKey)[32],
                                                        const std::uint8_t (*serviceId)[17])
{
    ZK_ENTER("rovozi_profile_key_get_profile_key_version");
    static const char digits[] = "0123456789abcdef";
    // Each byte gives two digits, high half first: 0xAF becomes "af". The 64 digits fill the
    // output exactly, so there is no terminating NUL and a caller has to go by the length.
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t byte = (*profileKey)[i] ^ (*serviceId)[i % 17];
        (*out)[2 * i] = std::uint8_t(digits[byte >> 4]);
        (*out)[2 * i + 1] = std::uint8_t(digits[byte & 15]);
    }
    return nullptr;
}

// Access key: profile key byte i xor byte i + 16.
RovoziError *rovozi_profile_key_derive_access_key(std::uint8_t (*out)[16], const std::uint8_t (*profileKey)[32])
{
    ZK_ENTER("rovozi_profile_key_derive_access_key");
    // Folds the two halves of the key together, so a key whose halves are equal gives 16 zero
    // bytes.
    for (std::size_t i = 0; i < 16; ++i)
        (*out)[i] = (*profileKey)[i] ^ (*profileKey)[i + 16];
    return nullptr;
}

// Commitment: 0, service id (17), profile key (32), zeros.
RovoziError *rovozi_profile_key_get_commitment(std::uint8_t (*out)[97], const std::uint8_t (*profileKey)[32],
                                               const std::uint8_t (*serviceId)[17])
{
    ZK_ENTER("rovozi_profile_key_get_commitment");
    // The leading zero is built with a count because the literal "\0" would convert to an empty
    // string, which would move every later field down by one.
    write(out, std::string(1, '\0') + bytesOf(serviceId) + bytesOf(profileKey));
    return nullptr;
}

// ---- usernames ----

// Hash: lower-case username byte i % length xor i; refuses a username that is not well formed.
RovoziError *rovozi_username_hash(std::uint8_t (*out)[32], const char *username)
{
    ZK_ENTER("rovozi_username_hash");
    const std::string name = username ? username : "";
    // The check also guarantees a length of at least 6, three characters, a dot and two digits, so
    // the remainder in the loop is not taken by zero.
    if (!isUsername(name))
        return refuse("not a username");
    // Folding first gives "Alice.17" and "alice.17" the same hash. Both have 8 characters, so byte
    // 8 is "a" again, this time xor 8.
    const std::string folded = lower(name);
    for (std::size_t i = 0; i < 32; ++i)
        (*out)[i] = std::uint8_t(folded[i % folded.size()] ^ i);
    return nullptr;
}

// Four items: nick.17, an empty item, nick.42 with trailing NULs, and nick.99 with blanks around.
RovoziError *rovozi_username_candidates_from(RovoziBytestringArray *out, const char *nickname,
                                             std::uint32_t minNicknameLength, std::uint32_t maxNicknameLength)
{
    ZK_ENTER("rovozi_username_candidates_from");
    const std::string nick = nickname ? nickname : "";
    // The limits come from the caller, so the same nickname can pass in one call and be refused in
    // another.
    if (!isNickname(nick, minNicknameLength, maxNicknameLength))
        return refuse("not a nickname");
    // For "Alice" the base is "alice" and the item lengths are 8, 0, 10 and 11. The NULs are added
    // by count because a literal would end at the first one, and newArray keeps them since it goes
    // by length.
    const std::string base = lower(nick);
    *out = newArray({base + ".17", "", base + ".42" + std::string(2, '\0'), "  " + base + ".99 "});
    return nullptr;
}

// "UP", randomness, username.
RovoziError *rovozi_username_proof(RovoziOwnedBuffer *out, const char *username, const std::uint8_t (*randomness)[32])
{
    ZK_ENTER("rovozi_username_proof");
    const std::string name = username ? username : "";
    // The name is checked but not folded, so the proof shows the spelling that the caller passed,
    // unlike the hash.
    if (!isUsername(name))
        return refuse("not a username");
    *out = FakeShared::NewBuffer("UP" + bytesOf(randomness) + name);
    return nullptr;
}

// The entropy (unless a test turned it off), then "L" and the username.
RovoziError *rovozi_username_link_create(RovoziOwnedBuffer *out, const char *username, RovoziBorrowedBuffer entropy)
{
    ZK_ENTER("rovozi_username_link_create");
    const std::string name = username ? username : "";
    // The entropy must have its 32 bytes even when the switch leaves it out of the result.
    if (entropy.Length != 32 || !isUsername(name))
        return refuse("bad username link arguments");
    *out = FakeShared::NewBuffer((s_linkWithEntropy ? bytesOf(entropy) : std::string()) + "L" + name);
    return nullptr;
}

RovoziError *rovozi_username_link_decrypt_username(const char **out, RovoziBorrowedBuffer entropy,
                                                   RovoziBorrowedBuffer encryptedUsername)
{
    ZK_ENTER("rovozi_username_link_decrypt_username");
    const std::string bytes = bytesOf(encryptedUsername);
    // The encrypted part must begin at "L", so the 32 entropy bytes of a created link have to be
    // cut off first. The entropy is checked for length alone and not compared with the one used to
    // create the link.
    if (entropy.Length != 32 || !startsWith(bytes, "L"))
        return refuse("not an encrypted username");
    *out = FakeShared::NewString(bytes.substr(1));
    return nullptr;
}

// ---- what the tests ask ----

FAKE_ZK_EXPORT void fake_rovozi_username_link_with_entropy(bool withEntropy)
{
    // Takes effect from the next created link; links already handed out keep their form. With
    // false a link starts directly at "L" and can go to the decrypt export as it is.
    s_linkWithEntropy = withEntropy;
}
