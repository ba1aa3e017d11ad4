/*
 * Declares the C boundary to librovozi: plain records whose field order and sizes must match the
 * native side, callback types gathered into store tables, and two macro lists of exports. Data
 * goes in through borrowed records and comes back through owned ones, which return to the library
 * through the matching free or destroy export. The library calls back through tables that start
 * with a context pointer, and finishes asynchronous work through a promise record. Each macro list
 * applies X to its exports, so code expanding it takes names and parameter lists from one place;
 * only the held list adds a binding name.
 */
#pragma once
// The C interface of librovozi ("rovozi_ffi") as this program sees it: the value records that cross
// the boundary, the callback shapes and every export the client calls, each with its parameter list.
//
// This header has no Qt or program dependencies, so the test stand-in library can include it too and
// have its definitions checked against the same declarations.
//
// Conventions of the parameter lists:
// - nearly every export returns a RovoziError * (null on success) and writes its results through
//   the leading "out" parameters; the free functions return nothing; rovozi_error_get_type returns
//   the code itself;
// - a handle the caller owns or hands over is a RovoziMutPointer, one it only lends a RovoziConstPointer;
// - byte strings going in are RovoziBorrowedBuffer (lent for the call), coming out RovoziOwnedBuffer
//   (released with rovozi_free_buffer); text going in is NUL-terminated UTF-8, text coming out a
//   C string released with rovozi_free_string;
// - fixed-size inputs and outputs are pointers to arrays of their exact size;
// - store callback tables are passed as RovoziConstPointerStore;
// - asynchronous exports take a RovoziCPromise * first and the runtime second;
// - rovozi_connection_manager_new borrows its remote-configuration map: the caller destroys the map.

#include <cstddef>
#include <cstdint>

// Forward declarations are enough because the records below only name these two types in function
// signatures. A source that calls or defines those functions has to include the Qt headers itself,
// or the types are incomplete there.
class QByteArray;
class QByteArrayView;

namespace Quelvan::LibRovozi::Native {

// A native error object; opaque.
struct RovoziError;

// Named ahead of its definition because the two handle records refer to each other: From takes
// this one by value, and FromConst takes the other. A declaration may use an incomplete parameter
// type, but a body may not.
struct RovoziMutPointer;

// A borrowed native object handle (read-only use).
struct RovoziConstPointer {
    // Untyped for every kind of native object. A public key, an address and a connection all
    // travel in this record, so the compiler does not notice when an export is given a handle of
    // the wrong kind.
    const void *Raw;
    // Lends the handle without giving it up. The same address is passed on, and the owner still
    // has to destroy the object, but not while the borrower is using it; the lent form does
    // nothing to keep the object alive.
    static constexpr RovoziConstPointer From(RovoziMutPointer pointer) noexcept;
};

// A native object handle that the holder owns or hands over.
struct RovoziMutPointer {
    // Released with the destroy export of its own kind, for example rovozi_address_destroy for
    // what rovozi_address_new wrote. Copying the record copies only the address, so two copies
    // name one object and just one of them may be destroyed. The promise code sets its own copy to
    // null when it passes a late handle on.
    void *Raw;
    // The reverse of From, with the same address in the result. It makes no new object and no new
    // ownership: destroying the result destroys the object the lender still refers to. For a
    // handle m, FromConst(From(m)).Raw equals m.Raw.
    static constexpr RovoziMutPointer FromConst(RovoziConstPointer pointer) noexcept
    {
        // The cast is needed because Raw is const void * on one side and void * on the other. A
        // null Raw stays null.
        return RovoziMutPointer{const_cast<void *>(pointer.Raw)};
    }
};

// Placed after both records because reading pointer.Raw needs the complete RovoziMutPointer. A
// constexpr function is implicitly inline, so several sources can include this definition without
// a duplicate symbol.
constexpr RovoziConstPointer RovoziConstPointer::From(RovoziMutPointer pointer) noexcept
{
    return RovoziConstPointer{pointer.Raw};
}

// The address of a store callback table.
struct RovoziConstPointerStore {
    // Points at one of the store tables below. Being void *, it does not say which one:
    // rovozi_decrypt_pre_key_message takes five stores in the order session, identity, pre-key,
    // signed pre-key and Kyber pre-key, and swapping two of them still compiles. The record holds
    // no copy of the table, so the table has to stay alive at least while the call runs.
    const void *Raw;
};

// Bytes lent to the library for the length of one call.
struct RovoziBorrowedBuffer {
    // Start of the lent bytes, which remain the caller's. The memory must stay valid until the
    // call returns, so a buffer over a temporary is usable only within the same full expression.
    const std::uint8_t *Base;
    // Counts bytes. No terminator is implied, so zero bytes inside are ordinary data and this
    // field alone marks the end.
    std::size_t Length;
    // The view's bytes in place; an empty view gives Base null and Length 0.
    static RovoziBorrowedBuffer From(QByteArrayView bytes) noexcept;
};

// Bytes allocated by the library; the receiver releases them with rovozi_free_buffer.
struct RovoziOwnedBuffer {
    // Keep the address exactly as the library wrote it, because the release export takes this
    // pointer. Advancing it while reading would leave nothing valid to release.
    std::uint8_t *Base;
    // Needed for the release as well as for reading: rovozi_free_buffer takes base and length as
    // two arguments, so do not write a shortened length back here.
    std::size_t Length;
};

// Lent like RovoziBorrowedBuffer, but with size_t elements. It serves as the table of string
// lengths in RovoziBorrowedBytestringArray.
struct RovoziBorrowedSliceOfUsize {
    const std::size_t *Base;
    // Counts elements and not bytes: three lengths give 3 here, although they take up 24 bytes
    // where size_t has 8.
    std::size_t Length;
};

// The library-allocated counterpart, used inside RovoziBytestringArray. Neither export list has a
// release function for it alone, so it goes back together with the bytes it describes.
struct RovoziOwnedBufferOfUsize {
    std::size_t *Base;
    std::size_t Length;
};

// A lent list of byte strings: all strings back to back in Bytes, their lengths in order in Lengths.
struct RovoziBorrowedBytestringArray {
    // For the two strings "en" and "de-AT" this refers to the seven bytes ende-AT, with a length
    // of 7. Nothing separates the strings, so the list can be split only with the help of Lengths.
    RovoziBorrowedBuffer Bytes;
    // For the same example this holds 2 and 5, and its own Length is 2. A string starts at the sum
    // of the lengths before it, so the second begins at offset 2. The entries must add up to
    // Bytes.Length; an empty string is an entry of 0 and adds no bytes.
    RovoziBorrowedSliceOfUsize Lengths;
};

// A returned list of byte strings in the same layout, released as a whole with rovozi_free_bytestring_array.
struct RovoziBytestringArray {
    // Strings cut out of the list point into this one block, so copy what is needed before the
    // release. Do not pass the block to rovozi_free_buffer by itself, since
    // rovozi_free_bytestring_array takes the record with both of its parts.
    RovoziOwnedBuffer Bytes;
    // Read it with a running offset: the lengths 3, 0 and 4 give the ranges 0 to 3, 3 to 3 and 3
    // to 7 of Bytes, end excluded. The middle string is empty but still counts as an entry, which
    // keeps later positions right.
    RovoziOwnedBufferOfUsize Lengths;
};

// A returned array of C strings, released as a whole with rovozi_free_list_of_strings.
struct RovoziOwnedBufferOfCStringPtr {
    // Two levels of native memory: the array, and the strings that its elements point to. The
    // list's release covers both, so no element may be passed to rovozi_free_string as well.
    const char **Base;
    // Counts the pointers in Base, not characters; the end of each text is found by its own
    // terminator.
    std::size_t Length;
};

// Lent list of separate buffers. Unlike the packed byte-string list, each entry keeps its own
// pointer and length, so the pieces need not lie next to each other in memory.
// rovozi_group_send_endorsement_combine takes its endorsements this way.
struct RovoziBorrowedSliceOfBuffers {
    // Both levels must stay alive for the call: the array of records and the bytes that each
    // record points to. Keeping only the byte strings while the array was a temporary is not
    // enough.
    const RovoziBorrowedBuffer *Base;
    std::size_t Length;
};

// Lent list of native handles. rovozi_sealed_sender_multi_recipient_encrypt takes two of them,
// recipients and recipientSessions, as neighbouring parameters of this same type, so exchanging
// them by mistake still compiles.
struct RovoziBorrowedSliceOfConstPointers {
    // Expects the handle records side by side in memory. Owned handles therefore first have to be
    // gathered into an array of lent ones, for instance with RovoziConstPointer::From, and that
    // array must last as long as the call.
    const RovoziConstPointer *Base;
    std::size_t Length;
};

// Filled through the out parameter of rovozi_error_get_registration_error_not_deliverable, which
// yields a text and a flag in one call.
struct RovoziPairOfCStringPtrBool {
    // Text coming out of the library, so whoever receives the pair has a string to release even
    // when only the flag is of interest.
    const char *First;
    // Its type is part of the record's layout; replacing bool with a wider integer would make this
    // side read bytes that the library did not write.
    bool Second;
};

// Written by the GetLocalIdentityKeyPair callback, which hands two independent handles over to the
// library in a single record.
struct RovoziPairPrivatePublic {
    // Both fields have the same type, so a swapped pair compiles and shows up only once the
    // library uses the keys.
    RovoziMutPointer First;  // private key
    // An object of its own and not a view into First. rovozi_privatekey_get_public_key can produce
    // it from the private key, as a new handle.
    RovoziMutPointer Second; // public key
};

// A UUID in its 16-byte big-endian form, passed by value.
struct RovoziUuid {
    // Bytes stand in the order of the written form: 00112233-4455-6677-8899-aabbccddeeff gives
    // 0x00 at index 0, 0x33 at index 3 and 0xff at index 15. The in-memory layout of a Windows
    // GUID differs, since its first three fields are stored little-endian there, so copying such a
    // structure byte by byte would scramble the identifier. The array is held inline, so a copy of
    // the record needs no release.
    std::uint8_t Bytes[16];
    // Exactly 16 bytes, copied in order; any other length raises ArgumentException.
    static RovoziUuid FromBytes(QByteArrayView data);
    QByteArray ToArray() const;
};

// Completion function of a promise: error or null, pointer to the result value or null, context.
using CompleteFn = void (*)(RovoziError *error, const void *result, const void *context);
using PromiseCompleteFn = CompleteFn;

// The promise record handed to an asynchronous export. CancellationId is 0 when handed over; the
// library fills in the identifier under which the started operation can be cancelled.
struct RovoziCPromise {
    // Called on a thread of the library, possibly before the starting export has returned.
    // Whatever it needs must therefore be in place before the promise is handed over, and state
    // shared with the starting thread needs a lock.
    CompleteFn Complete;
    // Comes back as the third argument of Complete. PromiseInvoker puts an integer key here, cast
    // to a pointer, such as 1 for its first operation. Such a value is no address and must not be
    // dereferenced; it is looked up in a map.
    const void *Context;
    // Read it only after the starting export has returned without an error. PromiseInvoker takes a
    // value that is still 0 to mean that there is nothing to cancel by. The identifier belongs to
    // the runtime that runs the operation, which is why rovozi_async_context_cancel takes both.
    std::uint64_t CancellationId;
};

// A chat response; Message, Headers and Body belong to the receiver.
struct RovoziFfiChatResponse {
    // PromiseInvoker fills in 0 when the library completes with neither an error nor a response,
    // so code reading the status has to expect that value too.
    std::uint16_t Status;
    // Null in the record that PromiseInvoker builds for a missing response, so test it before
    // making a string from it.
    const char *Message;
    // A missing response has a null Base and a Length of 0 here, so a loop bounded by Length does
    // not touch the pointer.
    RovoziOwnedBufferOfCStringPtr Headers;
    // Copying the response record copies this pointer and not the bytes. Once one copy has been
    // released, the pointers in any other copy are dangling, so a single holder should carry out
    // the release.
    RovoziOwnedBuffer Body;
};

// Callback shapes. Every callback gets the registered context first; store and listener callbacks
// answer 0 for success and any other value for failure. Handles given to a callback are its to release.
using IdentityGetLocalKeyPairFn = std::int32_t (*)(void *ctx, RovoziPairPrivatePublic *out);
using IdentityGetLocalRegistrationIdFn = std::int32_t (*)(void *ctx, std::uint32_t *out);
using IdentityGetKeyFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, RovoziMutPointer address);
using IdentitySaveKeyFn = std::int32_t (*)(void *ctx, std::uint8_t *outChanged, RovoziMutPointer address,
                                           RovoziMutPointer publicKey);
using IdentityIsTrustedFn = std::int32_t (*)(void *ctx, std::uint8_t *outTrusted, RovoziMutPointer address,
                                             RovoziMutPointer publicKey, std::uint32_t direction);
using SessionLoadFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, RovoziMutPointer address);
using SessionStoreFn = std::int32_t (*)(void *ctx, RovoziMutPointer address, RovoziMutPointer record);
using PreKeyLoadFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, std::uint32_t id);
using PreKeyStoreFn = std::int32_t (*)(void *ctx, std::uint32_t id, RovoziMutPointer record);
using PreKeyRemoveFn = std::int32_t (*)(void *ctx, std::uint32_t id);
using SignedPreKeyLoadFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, std::uint32_t id);
using SignedPreKeyStoreFn = std::int32_t (*)(void *ctx, std::uint32_t id, RovoziMutPointer record);
using KyberLoadFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, std::uint32_t id);
using KyberStoreFn = std::int32_t (*)(void *ctx, std::uint32_t id, RovoziMutPointer record);
using KyberMarkUsedFn = std::int32_t (*)(void *ctx, std::uint32_t kyberPreKeyId, std::uint32_t signedPreKeyId,
                                         RovoziMutPointer baseKey);
using SenderKeyLoadFn = std::int32_t (*)(void *ctx, RovoziMutPointer *out, RovoziMutPointer address,
                                         RovoziUuid distributionId);
using SenderKeyStoreFn = std::int32_t (*)(void *ctx, RovoziMutPointer address, RovoziUuid distributionId,
                                          RovoziMutPointer record);
using StoreDestroyFn = void (*)(void *ctx);

// The store tables handed to the protocol exports (as RovoziConstPointerStore): the registered
// context first, then the callbacks in this order. Destroy is never a release of the context.
struct RovoziFfiIdentityKeyStore {
    // Passed back as the first argument of each callback in this table, which is how a plain
    // function pointer finds its way to the program's store object. It has to stay valid for as
    // long as the library may call through the table.
    void *Ctx;
    // The key handles travel through the out pair because the return value is taken up by the
    // status: 0 means that the pair was filled, anything else that the callback failed.
    IdentityGetLocalKeyPairFn GetLocalIdentityKeyPair;
    // Deals in a plain 32-bit number, so unlike the key callbacks around it this one has no handle
    // to release or to hand over.
    IdentityGetLocalRegistrationIdFn GetLocalRegistrationId;
    // Receives the address as an owned handle and must release it on every path, also when the
    // lookup fails. The key written to out is a separate handle, which passes to the library.
    IdentityGetKeyFn GetIdentityKey;
    // Gives two answers: the return value says whether the call worked, and the outChanged byte
    // carries its result. Answering with a return value of 1 would report a failure and not a
    // change. The address and the public key both come as owned handles, so there are two releases
    // to make.
    IdentitySaveKeyFn SaveIdentityKey;
    // The verdict belongs in the outTrusted byte and not in the return value. A trusted key is 1
    // in the byte with a return of 0, and an untrusted key is 0 in the byte, again with a return
    // of 0; returning 1 for a trusted key would tell the library that the check itself failed. The
    // direction argument is one of the RovoziIdentityDirection values.
    IdentityIsTrustedFn IsTrustedIdentity;
    // Differs in shape from the other slots: it returns nothing, so it has no way to report a
    // failure.
    StoreDestroyFn Destroy;
};

// Sessions are found by protocol address alone. Processing a pre-key bundle, encrypting a message
// and both one-to-one decrypt exports each take a session store together with an identity store,
// so the two tables have to be set up as a pair.
struct RovoziFfiSessionStore {
    void *Ctx;
    // The record written to out is given away, so the store must not go on using the same handle.
    // One way is to keep the session as bytes and make a new handle for each load with
    // rovozi_session_record_deserialize.
    SessionLoadFn LoadSession;
    // Gets two owned handles, the address and the record. A store that keeps bytes has to call
    // rovozi_session_record_serialize before it releases the record, because the handle is
    // unusable afterwards.
    SessionStoreFn StoreSession;
    StoreDestroyFn Destroy;
};

// Records here are found by a 32-bit id and have no address. Among the exports listed below, only
// rovozi_decrypt_pre_key_message takes a pre-key store.
struct RovoziFfiPreKeyStore {
    void *Ctx;
    // The id arrives by value, so the one handle involved is the record written to out, which then
    // belongs to the library.
    PreKeyLoadFn LoadPreKey;
    // The record is the callback's to release whether or not storing it succeeds; the id needs no
    // cleanup.
    PreKeyStoreFn StorePreKey;
    // The only removal slot among the store tables. It sits between StorePreKey and Destroy, so
    // leaving it out would move Destroy to the position where the library looks for the removal
    // function.
    PreKeyRemoveFn RemovePreKey;
    StoreDestroyFn Destroy;
};

// Has the same load and store slots as the pre-key table but none for removal, so Destroy comes
// one position earlier. With 8-byte pointers it lies at offset 24 here and at offset 32 there,
// which makes the two tables not interchangeable even though their load and store functions have
// equal signatures.
struct RovoziFfiSignedPreKeyStore {
    void *Ctx;
    // This function type is identical to PreKeyLoadFn and KyberLoadFn, so the compiler accepts a
    // loader for the wrong kind of record. Only the slot it is assigned to tells the library what
    // the handle is.
    SignedPreKeyLoadFn LoadSignedPreKey;
    // The record has to be serialized and released with the exports for signed pre-key records.
    // Those for the other record kinds take the same handle types, so a mix-up is not caught at
    // compile time.
    SignedPreKeyStoreFn StoreSignedPreKey;
    StoreDestroyFn Destroy;
};

// Where the pre-key table has a removal slot, this one has a slot for marking a key as used. The
// table offers the library no way to ask for a removal, so that decision stays with the store.
struct RovoziFfiKyberPreKeyStore {
    void *Ctx;
    // Must write a handle to a Kyber pre-key record, as made by
    // rovozi_kyber_pre_key_record_deserialize, and not one to a Kyber key pair. Both are
    // RovoziMutPointer, so only the code that fills the slot can keep them apart.
    KyberLoadFn LoadKyberPreKey;
    KyberStoreFn StoreKyberPreKey;
    // Gets the Kyber id first and the signed pre-key id second; both are 32-bit numbers, so
    // reading them in the wrong order compiles. baseKey is an owned handle and has to be released
    // even by a store that uses only the ids.
    KyberMarkUsedFn MarkKyberPreKeyUsed;
    StoreDestroyFn Destroy;
};

// A record is found by address and distribution id together, so one address with two distribution
// ids has two records; a store keyed by address alone would overwrite one with the other. The
// group encrypt and decrypt exports take a sender-key store, and so do those that create and
// process a distribution message.
struct RovoziFfiSenderKeyStore {
    void *Ctx;
    // The distribution id comes by value as 16 bytes and needs no release. The address is an owned
    // handle that does, and the record written to out passes to the library.
    SenderKeyLoadFn LoadSenderKey;
    // Here the address comes first, then the id and then the record, with no out parameter.
    // Address and record are both owned handles, so the callback has two releases to make even
    // when it fails.
    SenderKeyStoreFn StoreSenderKey;
    StoreDestroyFn Destroy;
};

// The direction argument of IsTrustedIdentity.
struct RovoziIdentityDirection {
    // A plain 32-bit constant, because the callback receives the direction as std::uint32_t; it
    // compares directly, where a scoped enumeration would need a cast.
    static constexpr std::uint32_t Sending = 0;
    static constexpr std::uint32_t Receiving = 1;
};
using IncomingMessageFn = std::int32_t (*)(void *ctx, RovoziOwnedBuffer envelope, std::uint64_t serverTimestamp,
                                           RovoziMutPointer ack);
using QueueEmptyFn = std::int32_t (*)(void *ctx);
using AlertsFn = std::int32_t (*)(void *ctx, RovoziBytestringArray alerts);
using ServerTimestampFn = std::int32_t (*)(void *ctx, std::uint64_t timestamp);
using ConnectionInterruptedFn = std::int32_t (*)(void *ctx, RovoziError *error);
using ListenerDestroyFn = void (*)(void *ctx);
using AddressFn = std::int32_t (*)(void *ctx, const char *address, RovoziMutPointer ack);
using EnvelopeFn = std::int32_t (*)(void *ctx, RovoziOwnedBuffer envelope, RovoziMutPointer ack);
using InterruptedFn = std::int32_t (*)(void *ctx, RovoziError *error);

// Records that the features using them define.
struct RovoziFfiChatListenerStruct;
// Appears below only behind a pointer, in rovozi_provisioning_chat_connection_init_listener, so
// the incomplete type is enough to declare that export. Code that fills in the record needs the
// full definition.
struct RovoziFfiProvisioningListenerStruct;
// Used for creating a session only. rovozi_registration_service_resume_session takes the session
// id and the number as plain strings instead.
struct RovoziFfiRegistrationCreateSessionRequest;
// Both ways to start registration, creating and resuming a session, take a pointer to this record
// as their last parameter.
struct RovoziFfiConnectChatBridgeStruct;
// Passed by value to rovozi_free_lookup_response_entry_list, unlike the other records in this
// group. Declaring the export still works with an incomplete type, but calling it, as
// PromiseInvoker does for a late response, needs the full definition.
struct RovoziOwnedLookupResponseEntryList;

} // namespace Quelvan::LibRovozi::Native

// clang-format off

// The exports held by LibRovoziNative: X(binding name, result, export, parameters).
#define QUELVAN_ROVOZI_HELD_EXPORTS(X) \
    /* errors and memory */ \
    X(ErrorFree, void, rovozi_error_free, (RovoziError *error)) \
    X(ErrorGetMessage, RovoziError *, rovozi_error_get_message, (const char **out, const RovoziError *error)) \
    X(ErrorGetType, std::uint32_t, rovozi_error_get_type, (const RovoziError *error)) \
    X(ErrorGetRegistrationErrorNotDeliverable, RovoziError *, rovozi_error_get_registration_error_not_deliverable, (RovoziPairOfCStringPtrBool *out, const RovoziError *error)) \
    X(ErrorGetRetryAfterSeconds, RovoziError *, rovozi_error_get_retry_after_seconds, (std::uint32_t *out, const RovoziError *error)) \
    X(FreeString, void, rovozi_free_string, (const char *text)) \
    X(FreeBuffer, void, rovozi_free_buffer, (const std::uint8_t *base, std::size_t length)) \
    X(FreeBytestringArray, void, rovozi_free_bytestring_array, (RovoziBytestringArray array)) \
    /* protocol addresses */ \
    X(AddressNew, RovoziError *, rovozi_address_new, (RovoziMutPointer *out, const char *name, std::uint32_t deviceId)) \
    X(AddressDestroy, RovoziError *, rovozi_address_destroy, (RovoziMutPointer address)) \
    X(AddressGetName, RovoziError *, rovozi_address_get_name, (const char **out, RovoziConstPointer address)) \
    X(AddressGetDeviceId, RovoziError *, rovozi_address_get_device_id, (std::uint32_t *out, RovoziConstPointer address)) \
    /* Curve25519 keys */ \
    X(PrivateKeyGenerate, RovoziError *, rovozi_privatekey_generate, (RovoziMutPointer *out)) \
    X(PrivateKeyDeserialize, RovoziError *, rovozi_privatekey_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(PrivateKeyDestroy, RovoziError *, rovozi_privatekey_destroy, (RovoziMutPointer key)) \
    X(PrivateKeySerialize, RovoziError *, rovozi_privatekey_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer key)) \
    X(PrivateKeyGetPublicKey, RovoziError *, rovozi_privatekey_get_public_key, (RovoziMutPointer *out, RovoziConstPointer key)) \
    X(PrivateKeySign, RovoziError *, rovozi_privatekey_sign, (RovoziOwnedBuffer *out, RovoziConstPointer key, RovoziBorrowedBuffer message)) \
    X(PublicKeyDeserialize, RovoziError *, rovozi_publickey_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(PublicKeyDestroy, RovoziError *, rovozi_publickey_destroy, (RovoziMutPointer key)) \
    X(PublicKeySerialize, RovoziError *, rovozi_publickey_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer key)) \
    /* Kyber keys and pre-key records */ \
    X(KyberKeyPairGenerate, RovoziError *, rovozi_kyber_key_pair_generate, (RovoziMutPointer *out)) \
    X(KyberKeyPairDestroy, RovoziError *, rovozi_kyber_key_pair_destroy, (RovoziMutPointer pair)) \
    X(KyberKeyPairGetPublicKey, RovoziError *, rovozi_kyber_key_pair_get_public_key, (RovoziMutPointer *out, RovoziConstPointer pair)) \
    X(KyberPublicKeySerialize, RovoziError *, rovozi_kyber_public_key_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer key)) \
    X(KyberPublicKeyDeserialize, RovoziError *, rovozi_kyber_public_key_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(KyberPublicKeyDestroy, RovoziError *, rovozi_kyber_public_key_destroy, (RovoziMutPointer key)) \
    X(KyberPreKeyRecordNew, RovoziError *, rovozi_kyber_pre_key_record_new, (RovoziMutPointer *out, std::uint32_t id, std::uint64_t timestamp, RovoziConstPointer keyPair, RovoziBorrowedBuffer signature)) \
    X(KyberPreKeyRecordSerialize, RovoziError *, rovozi_kyber_pre_key_record_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer record)) \
    X(KyberPreKeyRecordDeserialize, RovoziError *, rovozi_kyber_pre_key_record_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(KyberPreKeyRecordDestroy, RovoziError *, rovozi_kyber_pre_key_record_destroy, (RovoziMutPointer record)) \
    X(PreKeyRecordNew, RovoziError *, rovozi_pre_key_record_new, (RovoziMutPointer *out, std::uint32_t id, RovoziConstPointer publicKey, RovoziConstPointer privateKey)) \
    X(PreKeyRecordSerialize, RovoziError *, rovozi_pre_key_record_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer record)) \
    X(PreKeyRecordDeserialize, RovoziError *, rovozi_pre_key_record_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(PreKeyRecordDestroy, RovoziError *, rovozi_pre_key_record_destroy, (RovoziMutPointer record)) \
    X(SignedPreKeyRecordNew, RovoziError *, rovozi_signed_pre_key_record_new, (RovoziMutPointer *out, std::uint32_t id, std::uint64_t timestamp, RovoziConstPointer publicKey, RovoziConstPointer privateKey, RovoziBorrowedBuffer signature)) \
    X(SignedPreKeyRecordSerialize, RovoziError *, rovozi_signed_pre_key_record_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer record)) \
    X(SignedPreKeyRecordDeserialize, RovoziError *, rovozi_signed_pre_key_record_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(SignedPreKeyRecordDestroy, RovoziError *, rovozi_signed_pre_key_record_destroy, (RovoziMutPointer record)) \
    /* sessions and one-to-one messages */ \
    X(SessionRecordDeserialize, RovoziError *, rovozi_session_record_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(SessionRecordSerialize, RovoziError *, rovozi_session_record_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer record)) \
    X(SessionRecordDestroy, RovoziError *, rovozi_session_record_destroy, (RovoziMutPointer record)) \
    X(SessionRecordGetRemoteRegistrationId, RovoziError *, rovozi_session_record_get_remote_registration_id, (std::uint32_t *out, RovoziConstPointer record)) \
    X(PreKeyBundleNew, RovoziError *, rovozi_pre_key_bundle_new, (RovoziMutPointer *out, std::uint32_t registrationId, std::uint32_t deviceId, std::uint32_t preKeyId, RovoziConstPointer preKey, std::uint32_t signedPreKeyId, RovoziConstPointer signedPreKey, RovoziBorrowedBuffer signedPreKeySignature, RovoziConstPointer identityKey, std::uint32_t kyberPreKeyId, RovoziConstPointer kyberPreKey, RovoziBorrowedBuffer kyberPreKeySignature)) \
    X(PreKeyBundleDestroy, RovoziError *, rovozi_pre_key_bundle_destroy, (RovoziMutPointer bundle)) \
    X(ProcessPrekeyBundle, RovoziError *, rovozi_process_prekey_bundle, (RovoziConstPointer bundle, RovoziConstPointer remoteAddress, RovoziConstPointer localAddress, RovoziConstPointerStore sessionStore, RovoziConstPointerStore identityStore, std::uint64_t now)) \
    X(EncryptMessage, RovoziError *, rovozi_encrypt_message, (RovoziMutPointer *out, RovoziBorrowedBuffer plaintext, RovoziConstPointer remoteAddress, RovoziConstPointer localAddress, RovoziConstPointerStore sessionStore, RovoziConstPointerStore identityStore, std::uint64_t now)) \
    X(CiphertextMessageSerialize, RovoziError *, rovozi_ciphertext_message_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer message)) \
    X(CiphertextMessageType, RovoziError *, rovozi_ciphertext_message_type, (std::uint8_t *out, RovoziConstPointer message)) \
    X(CiphertextMessageDestroy, RovoziError *, rovozi_ciphertext_message_destroy, (RovoziMutPointer message)) \
    X(MessageDeserialize, RovoziError *, rovozi_message_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(MessageDestroy, RovoziError *, rovozi_message_destroy, (RovoziMutPointer message)) \
    X(DecryptMessage, RovoziError *, rovozi_decrypt_message, (RovoziOwnedBuffer *out, RovoziConstPointer message, RovoziConstPointer remoteAddress, RovoziConstPointer localAddress, RovoziConstPointerStore sessionStore, RovoziConstPointerStore identityStore)) \
    X(PreKeyRovoziMessageDeserialize, RovoziError *, rovozi_pre_key_rovozi_message_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(PreKeyRovoziMessageDestroy, RovoziError *, rovozi_pre_key_rovozi_message_destroy, (RovoziMutPointer message)) \
    X(DecryptPreKeyMessage, RovoziError *, rovozi_decrypt_pre_key_message, (RovoziOwnedBuffer *out, RovoziConstPointer message, RovoziConstPointer remoteAddress, RovoziConstPointer localAddress, RovoziConstPointerStore sessionStore, RovoziConstPointerStore identityStore, RovoziConstPointerStore preKeyStore, RovoziConstPointerStore signedPreKeyStore, RovoziConstPointerStore kyberPreKeyStore)) \
    /* sealed sender */ \
    X(SenderCertificateDeserialize, RovoziError *, rovozi_sender_certificate_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(SenderCertificateDestroy, RovoziError *, rovozi_sender_certificate_destroy, (RovoziMutPointer certificate)) \
    X(SenderCertificateGetSenderUuid, RovoziError *, rovozi_sender_certificate_get_sender_uuid, (const char **out, RovoziConstPointer certificate)) \
    X(SenderCertificateGetDeviceId, RovoziError *, rovozi_sender_certificate_get_device_id, (std::uint32_t *out, RovoziConstPointer certificate)) \
    X(SenderCertificateValidate, RovoziError *, rovozi_sender_certificate_validate, (bool *out, RovoziConstPointer certificate, RovoziConstPointer trustRoot, std::uint64_t time)) \
    X(UsmcNewFromContentAndType, RovoziError *, rovozi_unidentified_sender_message_content_new_from_content_and_type, (RovoziMutPointer *out, RovoziBorrowedBuffer content, std::uint8_t messageType, RovoziConstPointer senderCertificate, std::uint32_t contentHint, RovoziBorrowedBuffer groupId)) \
    X(UsmcDestroy, RovoziError *, rovozi_unidentified_sender_message_content_destroy, (RovoziMutPointer content)) \
    X(UsmcGetContents, RovoziError *, rovozi_unidentified_sender_message_content_get_contents, (RovoziOwnedBuffer *out, RovoziConstPointer content)) \
    X(UsmcGetMsgType, RovoziError *, rovozi_unidentified_sender_message_content_get_msg_type, (std::uint8_t *out, RovoziConstPointer content)) \
    X(UsmcGetSenderCert, RovoziError *, rovozi_unidentified_sender_message_content_get_sender_cert, (RovoziMutPointer *out, RovoziConstPointer content)) \
    X(SealedEncrypt, RovoziError *, rovozi_sealed_session_cipher_encrypt, (RovoziOwnedBuffer *out, RovoziConstPointer destination, RovoziConstPointer content, RovoziConstPointerStore identityStore)) \
    X(SealedDecryptToUsmc, RovoziError *, rovozi_sealed_session_cipher_decrypt_to_usmc, (RovoziMutPointer *out, RovoziBorrowedBuffer ciphertext, RovoziConstPointerStore identityStore)) \
    X(SealedMultiRecipientEncrypt, RovoziError *, rovozi_sealed_sender_multi_recipient_encrypt, (RovoziOwnedBuffer *out, RovoziBorrowedSliceOfConstPointers recipients, RovoziBorrowedSliceOfConstPointers recipientSessions, RovoziBorrowedBuffer excludedRecipients, RovoziConstPointer content, RovoziConstPointerStore identityStore)) \
    /* sender keys */ \
    X(GroupEncryptMessage, RovoziError *, rovozi_group_encrypt_message, (RovoziMutPointer *out, RovoziConstPointer sender, RovoziUuid distributionId, RovoziBorrowedBuffer plaintext, RovoziConstPointerStore senderKeyStore)) \
    X(GroupDecryptMessage, RovoziError *, rovozi_group_decrypt_message, (RovoziOwnedBuffer *out, RovoziConstPointer sender, RovoziBorrowedBuffer ciphertext, RovoziConstPointerStore senderKeyStore)) \
    X(SenderKeyDistributionMessageCreate, RovoziError *, rovozi_sender_key_distribution_message_create, (RovoziMutPointer *out, RovoziConstPointer sender, RovoziUuid distributionId, RovoziConstPointerStore senderKeyStore)) \
    X(SenderKeyDistributionMessageDeserialize, RovoziError *, rovozi_sender_key_distribution_message_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(SenderKeyDistributionMessageSerialize, RovoziError *, rovozi_sender_key_distribution_message_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer message)) \
    X(SenderKeyDistributionMessageDestroy, RovoziError *, rovozi_sender_key_distribution_message_destroy, (RovoziMutPointer message)) \
    X(ProcessSenderKeyDistributionMessage, RovoziError *, rovozi_process_sender_key_distribution_message, (RovoziConstPointer sender, RovoziConstPointer message, RovoziConstPointerStore senderKeyStore)) \
    X(SenderKeyRecordDeserialize, RovoziError *, rovozi_sender_key_record_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer data)) \
    X(SenderKeyRecordSerialize, RovoziError *, rovozi_sender_key_record_serialize, (RovoziOwnedBuffer *out, RovoziConstPointer record)) \
    X(SenderKeyRecordDestroy, RovoziError *, rovozi_sender_key_record_destroy, (RovoziMutPointer record)) \
    /* safety numbers */ \
    X(FingerprintNew, RovoziError *, rovozi_fingerprint_new, (RovoziMutPointer *out, std::uint32_t iterations, std::uint32_t version, RovoziBorrowedBuffer localIdentifier, RovoziConstPointer localKey, RovoziBorrowedBuffer remoteIdentifier, RovoziConstPointer remoteKey)) \
    X(FingerprintDisplayString, RovoziError *, rovozi_fingerprint_display_string, (const char **out, RovoziConstPointer fingerprint)) \
    X(FingerprintScannableEncoding, RovoziError *, rovozi_fingerprint_scannable_encoding, (RovoziOwnedBuffer *out, RovoziConstPointer fingerprint)) \
    X(FingerprintDestroy, RovoziError *, rovozi_fingerprint_destroy, (RovoziMutPointer fingerprint)) \
    /* profile keys */ \
    X(ProfileKeyDeriveAccessKey, RovoziError *, rovozi_profile_key_derive_access_key, (std::uint8_t (*out)[16], const std::uint8_t (*profileKey)[32])) \
    X(ProfileKeyGetProfileKeyVersion, RovoziError *, rovozi_profile_key_get_profile_key_version, (std::uint8_t (*out)[64], const std::uint8_t (*profileKey)[32], const std::uint8_t (*serviceId)[17])) \
    X(ProfileKeyGetCommitment, RovoziError *, rovozi_profile_key_get_commitment, (std::uint8_t (*out)[97], const std::uint8_t (*profileKey)[32], const std::uint8_t (*serviceId)[17])) \
    /* usernames */ \
    X(UsernameHash, RovoziError *, rovozi_username_hash, (std::uint8_t (*out)[32], const char *username)) \
    X(UsernameCandidatesFrom, RovoziError *, rovozi_username_candidates_from, (RovoziBytestringArray *out, const char *nickname, std::uint32_t minNicknameLength, std::uint32_t maxNicknameLength)) \
    X(UsernameProof, RovoziError *, rovozi_username_proof, (RovoziOwnedBuffer *out, const char *username, const std::uint8_t (*randomness)[32])) \
    X(UsernameLinkCreate, RovoziError *, rovozi_username_link_create, (RovoziOwnedBuffer *out, const char *username, RovoziBorrowedBuffer entropy)) \
    X(UsernameLinkDecryptUsername, RovoziError *, rovozi_username_link_decrypt_username, (const char **out, RovoziBorrowedBuffer entropy, RovoziBorrowedBuffer encryptedUsername)) \
    /* group send endorsements */ \
    X(GroupSendEndorsementsReceiveAndCombine, RovoziError *, rovozi_group_send_endorsements_response_receive_and_combine_with_service_ids, (RovoziBytestringArray *out, RovoziBorrowedBuffer response, RovoziBorrowedBuffer groupMembers, const std::uint8_t (*localUser)[17], std::uint64_t now, const std::uint8_t (*groupSecretParams)[289], RovoziConstPointer serverParams)) \
    X(GroupSendEndorsementsGetExpiration, RovoziError *, rovozi_group_send_endorsements_response_get_expiration, (std::uint64_t *out, RovoziBorrowedBuffer response)) \
    X(GroupSendEndorsementCombine, RovoziError *, rovozi_group_send_endorsement_combine, (RovoziOwnedBuffer *out, RovoziBorrowedSliceOfBuffers endorsements)) \
    X(GroupSendEndorsementToToken, RovoziError *, rovozi_group_send_endorsement_to_token, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer endorsement, const std::uint8_t (*groupSecretParams)[289])) \
    X(GroupSendTokenToFullToken, RovoziError *, rovozi_group_send_token_to_full_token, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer token, std::uint64_t expiration))

// The exports that the feature classes declare: X(result, export, parameters).
#define QUELVAN_ROVOZI_FEATURE_EXPORTS(X) \
    /* runtime, connection manager, chat requests and acknowledgements */ \
    X(RovoziError *, rovozi_async_context_new, (RovoziMutPointer *out)) \
    X(RovoziError *, rovozi_async_context_cancel, (RovoziConstPointer runtime, std::uint64_t cancellationId)) \
    X(RovoziError *, rovozi_bridged_string_map_new, (RovoziMutPointer *out, std::uint32_t initialCapacity)) \
    X(RovoziError *, rovozi_bridged_string_map_destroy, (RovoziMutPointer map)) \
    X(RovoziError *, rovozi_connection_manager_new, (RovoziMutPointer *out, std::uint8_t environment, const char *userAgent, RovoziConstPointer remoteConfig, std::uint8_t buildVariant)) \
    X(RovoziError *, rovozi_connection_manager_destroy, (RovoziMutPointer manager)) \
    X(RovoziError *, rovozi_connection_manager_set_proxy, (RovoziConstPointer manager, RovoziConstPointer proxy)) \
    X(RovoziError *, rovozi_connection_manager_clear_proxy, (RovoziConstPointer manager)) \
    X(RovoziError *, rovozi_connection_manager_set_invalid_proxy, (RovoziConstPointer manager)) \
    X(RovoziError *, rovozi_connection_proxy_config_new, (RovoziMutPointer *out, const char *scheme, const char *host, std::int32_t port, const char *username, const char *password)) \
    X(RovoziError *, rovozi_connection_proxy_config_destroy, (RovoziMutPointer proxy)) \
    X(RovoziError *, rovozi_http_request_new_with_body, (RovoziMutPointer *out, const char *method, const char *path, RovoziBorrowedBuffer body)) \
    X(RovoziError *, rovozi_http_request_new_without_body, (RovoziMutPointer *out, const char *method, const char *path)) \
    X(RovoziError *, rovozi_http_request_add_header, (RovoziConstPointer request, const char *name, const char *value)) \
    X(RovoziError *, rovozi_http_request_destroy, (RovoziMutPointer request)) \
    X(void, rovozi_free_list_of_strings, (RovoziOwnedBufferOfCStringPtr list)) \
    X(RovoziError *, rovozi_server_message_ack_send, (RovoziConstPointer ack)) \
    X(RovoziError *, rovozi_server_message_ack_destroy, (RovoziMutPointer ack)) \
    /* contact discovery */ \
    X(RovoziError *, rovozi_lookup_request_new, (RovoziMutPointer *out)) \
    X(RovoziError *, rovozi_lookup_request_add_e164, (RovoziConstPointer request, const char *e164)) \
    X(RovoziError *, rovozi_lookup_request_add_previous_e164, (RovoziConstPointer request, const char *e164)) \
    X(RovoziError *, rovozi_lookup_request_set_token, (RovoziConstPointer request, RovoziBorrowedBuffer token)) \
    X(RovoziError *, rovozi_lookup_request_destroy, (RovoziMutPointer request)) \
    X(RovoziError *, rovozi_cdsi_lookup_new, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer connectionManager, const char *username, const char *password, RovoziConstPointer request)) \
    X(RovoziError *, rovozi_cdsi_lookup_token, (RovoziOwnedBuffer *out, RovoziConstPointer lookup)) \
    X(RovoziError *, rovozi_cdsi_lookup_complete, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer lookup)) \
    X(RovoziError *, rovozi_cdsi_lookup_destroy, (RovoziMutPointer lookup)) \
    X(void, rovozi_free_lookup_response_entry_list, (RovoziOwnedLookupResponseEntryList entries)) \
    /* chat connections */ \
    X(RovoziError *, rovozi_authenticated_chat_connection_connect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer connectionManager, const char *username, const char *password, bool receiveStories, RovoziBorrowedBytestringArray languages)) \
    X(RovoziError *, rovozi_authenticated_chat_connection_init_listener, (RovoziConstPointer chat, const RovoziFfiChatListenerStruct *listener)) \
    X(RovoziError *, rovozi_authenticated_chat_connection_send, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer chat, RovoziConstPointer request, std::uint32_t timeoutMillis)) \
    X(RovoziError *, rovozi_authenticated_chat_connection_disconnect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer chat)) \
    X(RovoziError *, rovozi_authenticated_chat_connection_destroy, (RovoziMutPointer chat)) \
    X(RovoziError *, rovozi_unauthenticated_chat_connection_connect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer connectionManager, RovoziBorrowedBytestringArray languages)) \
    X(RovoziError *, rovozi_unauthenticated_chat_connection_init_listener, (RovoziConstPointer chat, const RovoziFfiChatListenerStruct *listener)) \
    X(RovoziError *, rovozi_unauthenticated_chat_connection_send, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer chat, RovoziConstPointer request, std::uint32_t timeoutMillis)) \
    X(RovoziError *, rovozi_unauthenticated_chat_connection_disconnect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer chat)) \
    X(RovoziError *, rovozi_unauthenticated_chat_connection_destroy, (RovoziMutPointer chat)) \
    /* provisioning connection */ \
    X(RovoziError *, rovozi_provisioning_chat_connection_connect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer connectionManager)) \
    X(RovoziError *, rovozi_provisioning_chat_connection_init_listener, (RovoziConstPointer connection, const RovoziFfiProvisioningListenerStruct *listener)) \
    X(RovoziError *, rovozi_provisioning_chat_connection_disconnect, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer connection)) \
    X(RovoziError *, rovozi_provisioning_chat_connection_destroy, (RovoziMutPointer connection)) \
    /* registration sessions */ \
    X(RovoziError *, rovozi_registration_service_create_session, (RovoziCPromise *promise, RovoziConstPointer runtime, const RovoziFfiRegistrationCreateSessionRequest *request, const RovoziFfiConnectChatBridgeStruct *connectChat)) \
    X(RovoziError *, rovozi_registration_service_resume_session, (RovoziCPromise *promise, RovoziConstPointer runtime, const char *sessionId, const char *number, const RovoziFfiConnectChatBridgeStruct *connectChat)) \
    X(RovoziError *, rovozi_registration_service_destroy, (RovoziMutPointer service)) \
    X(RovoziError *, rovozi_registration_service_session_id, (const char **out, RovoziConstPointer service)) \
    X(RovoziError *, rovozi_registration_service_registration_session, (RovoziMutPointer *out, RovoziConstPointer service)) \
    X(RovoziError *, rovozi_registration_service_submit_captcha, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer service, const char *captcha)) \
    X(RovoziError *, rovozi_registration_service_request_verification_code, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer service, const char *transport, const char *client, RovoziBorrowedBytestringArray languages)) \
    X(RovoziError *, rovozi_registration_service_submit_verification_code, (RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer service, const char *code)) \
    X(RovoziError *, rovozi_registration_session_destroy, (RovoziMutPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_allowed_to_request_code, (bool *out, RovoziConstPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_verified, (bool *out, RovoziConstPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_next_sms_seconds, (std::uint32_t *out, RovoziConstPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_next_call_seconds, (std::uint32_t *out, RovoziConstPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_next_verification_attempt_seconds, (std::uint32_t *out, RovoziConstPointer session)) \
    X(RovoziError *, rovozi_registration_session_get_requested_information, (RovoziOwnedBuffer *out, RovoziConstPointer session)) \
    /* group keys */ \
    X(RovoziError *, rovozi_group_secret_params_derive_from_master_key, (std::uint8_t (*out)[289], const std::uint8_t (*masterKey)[32])) \
    X(RovoziError *, rovozi_group_secret_params_get_public_params, (std::uint8_t (*out)[97], const std::uint8_t (*secretParams)[289])) \
    X(RovoziError *, rovozi_group_public_params_get_group_identifier, (std::uint8_t (*out)[32], const std::uint8_t (*publicParams)[97])) \
    X(RovoziError *, rovozi_group_secret_params_encrypt_blob_with_padding_deterministic, (RovoziOwnedBuffer *out, const std::uint8_t (*secretParams)[289], const std::uint8_t (*randomness)[32], RovoziBorrowedBuffer plaintext, std::uint32_t paddingLength)) \
    X(RovoziError *, rovozi_group_secret_params_decrypt_blob_with_padding, (RovoziOwnedBuffer *out, const std::uint8_t (*secretParams)[289], RovoziBorrowedBuffer ciphertext)) \
    X(RovoziError *, rovozi_group_secret_params_encrypt_service_id, (std::uint8_t (*out)[65], const std::uint8_t (*secretParams)[289], const std::uint8_t (*serviceId)[17])) \
    X(RovoziError *, rovozi_group_secret_params_decrypt_service_id, (std::uint8_t (*out)[17], const std::uint8_t (*secretParams)[289], const std::uint8_t (*ciphertext)[65])) \
    X(RovoziError *, rovozi_group_secret_params_decrypt_profile_key, (std::uint8_t (*out)[32], const std::uint8_t (*secretParams)[289], const std::uint8_t (*ciphertext)[65], const std::uint8_t (*serviceId)[17])) \
    /* group credentials */ \
    X(RovoziError *, rovozi_server_public_params_deserialize, (RovoziMutPointer *out, RovoziBorrowedBuffer params)) \
    X(RovoziError *, rovozi_server_public_params_receive_auth_credential_with_pni_as_service_id, (RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*aci)[17], const std::uint8_t (*pni)[17], std::uint64_t redemptionTime, RovoziBorrowedBuffer authCredentialResponse)) \
    X(RovoziError *, rovozi_server_public_params_create_auth_credential_with_pni_presentation_deterministic, (RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32], const std::uint8_t (*groupSecretParams)[289], RovoziBorrowedBuffer authCredential)) \
    X(RovoziError *, rovozi_server_public_params_create_profile_key_credential_request_context_deterministic, (std::uint8_t (*out)[473], RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32], const std::uint8_t (*serviceId)[17], const std::uint8_t (*profileKey)[32])) \
    X(RovoziError *, rovozi_profile_key_credential_request_context_get_request, (std::uint8_t (*out)[329], const std::uint8_t (*context)[473])) \
    X(RovoziError *, rovozi_server_public_params_receive_expiring_profile_key_credential, (std::uint8_t (*out)[153], RovoziConstPointer serverParams, const std::uint8_t (*context)[473], const std::uint8_t (*response)[497], std::uint64_t currentTime)) \
    X(RovoziError *, rovozi_server_public_params_create_expiring_profile_key_credential_presentation_deterministic, (RovoziOwnedBuffer *out, RovoziConstPointer serverParams, const std::uint8_t (*randomness)[32], const std::uint8_t (*groupSecretParams)[289], const std::uint8_t (*credential)[153])) \
    /* call-link credentials */ \
    X(RovoziError *, rovozi_call_link_secret_params_derive_from_root_key, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer rootKey)) \
    X(RovoziError *, rovozi_call_link_secret_params_get_public_params, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer secretParams)) \
    X(RovoziError *, rovozi_call_link_auth_credential_response_receive, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer response, const std::uint8_t (*userId)[17], std::uint64_t redemptionTime, RovoziBorrowedBuffer serverParams)) \
    X(RovoziError *, rovozi_call_link_auth_credential_present_deterministic, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer credential, const std::uint8_t (*userId)[17], std::uint64_t redemptionTime, RovoziBorrowedBuffer serverParams, RovoziBorrowedBuffer callLinkSecretParams, const std::uint8_t (*randomness)[32])) \
    X(RovoziError *, rovozi_create_call_link_credential_request_context_new_deterministic, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer roomId, const std::uint8_t (*randomness)[32])) \
    X(RovoziError *, rovozi_create_call_link_credential_request_context_get_request, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer context)) \
    X(RovoziError *, rovozi_create_call_link_credential_request_context_receive_response, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer context, RovoziBorrowedBuffer response, const std::uint8_t (*userId)[17], RovoziBorrowedBuffer serverParams)) \
    X(RovoziError *, rovozi_create_call_link_credential_present_deterministic, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer credential, RovoziBorrowedBuffer roomId, const std::uint8_t (*userId)[17], RovoziBorrowedBuffer serverParams, RovoziBorrowedBuffer callLinkSecretParams, const std::uint8_t (*randomness)[32])) \
    /* backup keys and credentials */ \
    X(RovoziError *, rovozi_account_entropy_pool_derive_backup_key, (std::uint8_t (*out)[32], const char *accountEntropyPool)) \
    X(RovoziError *, rovozi_backup_auth_credential_request_context_new, (RovoziOwnedBuffer *out, const std::uint8_t (*backupKey)[32], RovoziUuid aci)) \
    X(RovoziError *, rovozi_backup_auth_credential_request_context_get_request, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer context)) \
    X(RovoziError *, rovozi_backup_auth_credential_request_context_receive_response, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer context, RovoziBorrowedBuffer response, std::uint64_t expectedRedemptionTime, RovoziBorrowedBuffer serverParams)) \
    X(RovoziError *, rovozi_backup_auth_credential_present_deterministic, (RovoziOwnedBuffer *out, RovoziBorrowedBuffer credential, RovoziBorrowedBuffer serverParams, const std::uint8_t (*randomness)[32])) \
    X(RovoziError *, rovozi_backup_auth_credential_get_backup_level, (std::uint8_t *out, RovoziBorrowedBuffer credential)) \
    X(RovoziError *, rovozi_backup_key_derive_ec_key, (RovoziMutPointer *out, const std::uint8_t (*backupKey)[32], const std::uint8_t (*aci)[17])) \
    X(RovoziError *, rovozi_backup_key_derive_media_id, (std::uint8_t (*out)[15], const std::uint8_t (*backupKey)[32], const char *mediaName)) \
    X(RovoziError *, rovozi_backup_key_derive_media_encryption_key, (std::uint8_t (*out)[64], const std::uint8_t (*backupKey)[32], const std::uint8_t (*mediaId)[15])) \
    X(RovoziError *, rovozi_message_backup_key_from_account_entropy_pool, (RovoziMutPointer *out, const char *accountEntropyPool, const std::uint8_t (*aci)[17], const std::uint8_t (*forwardSecrecyToken)[32])) \
    X(RovoziError *, rovozi_backup_key_derive_backup_id, (std::uint8_t (*out)[16], const std::uint8_t (*backupKey)[32], const std::uint8_t (*aci)[17])) \
    X(RovoziError *, rovozi_message_backup_key_from_backup_key_and_backup_id, (RovoziMutPointer *out, const std::uint8_t (*backupKey)[32], const std::uint8_t (*backupId)[16], const std::uint8_t (*forwardSecrecyToken)[32])) \
    X(RovoziError *, rovozi_message_backup_key_get_aes_key, (std::uint8_t (*out)[32], RovoziConstPointer key)) \
    X(RovoziError *, rovozi_message_backup_key_get_hmac_key, (std::uint8_t (*out)[32], RovoziConstPointer key)) \
    X(RovoziError *, rovozi_message_backup_key_destroy, (RovoziMutPointer key)) \
    /* PIN hashing and the SVR2 session */ \
    X(RovoziError *, rovozi_pin_hash_from_username_mrenclave, (RovoziMutPointer *out, RovoziBorrowedBuffer pin, const char *username, RovoziBorrowedBuffer mrenclave)) \
    X(RovoziError *, rovozi_pin_hash_access_key, (std::uint8_t (*out)[32], RovoziConstPointer pinHash)) \
    X(RovoziError *, rovozi_pin_hash_encryption_key, (std::uint8_t (*out)[32], RovoziConstPointer pinHash)) \
    X(RovoziError *, rovozi_pin_hash_destroy, (RovoziMutPointer pinHash)) \
    X(RovoziError *, rovozi_svr_key_derive_registration_lock, (std::uint8_t (*out)[32], const std::uint8_t (*svrKey)[32])) \
    X(RovoziError *, rovozi_svr2_client_new, (RovoziMutPointer *out, RovoziBorrowedBuffer mrenclave, RovoziBorrowedBuffer attestationMessage, std::uint64_t currentTime)) \
    X(RovoziError *, rovozi_sgx_client_state_initial_request, (RovoziOwnedBuffer *out, RovoziConstPointer clientState)) \
    X(RovoziError *, rovozi_sgx_client_state_complete_handshake, (RovoziConstPointer clientState, RovoziBorrowedBuffer handshakeResponse)) \
    X(RovoziError *, rovozi_sgx_client_state_established_send, (RovoziOwnedBuffer *out, RovoziConstPointer clientState, RovoziBorrowedBuffer plaintext)) \
    X(RovoziError *, rovozi_sgx_client_state_established_recv, (RovoziOwnedBuffer *out, RovoziConstPointer clientState, RovoziBorrowedBuffer ciphertext)) \
    X(RovoziError *, rovozi_sgx_client_state_destroy, (RovoziMutPointer clientState))

// clang-format on
