// The stand-in librovozi. Every object, string and buffer it hands out is registered, and every
// release is checked against the registry, so a test sees leaks (live counts) and double or foreign
// frees (bad frees). Asynchronous operations complete on the runtime's own thread.

#include "tests/client/librovozi/fake/FakeControl.h"
#include "tests/client/librovozi/fake/FakeShared.h"

#include "client/librovozi/native/RovoziNetRecords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Quelvan::LibRovozi::Native;

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The declarations every definition below must match.
extern "C" {
#define FAKE_DECLARE_HELD(Binding, Result, exportName, Parameters)                                                     \
    __attribute__((visibility("default"))) Result exportName Parameters;
#define FAKE_DECLARE(Result, exportName, Parameters)                                                                   \
    __attribute__((visibility("default"))) Result exportName Parameters;
QUELVAN_ROVOZI_HELD_EXPORTS(FAKE_DECLARE_HELD)
QUELVAN_ROVOZI_FEATURE_EXPORTS(FAKE_DECLARE)
}

struct Quelvan::LibRovozi::Native::RovoziError {
    std::uint32_t type = 1;
    std::optional<std::string> message;
    bool messageFails = false;
    std::optional<std::uint32_t> retryAfter;
    bool notDeliverable = false;
    std::optional<std::string> reason;
    bool permanent = false;
};

namespace {

// ---- registry of what was handed out ----

struct Allocation {
    int kind;
    std::size_t size;
};

struct Registry {
    std::mutex mutex;
    std::map<const void *, Allocation> live;
    long badFrees = 0;
    std::vector<std::string> calls;
    std::set<std::string> failNext;
};

Registry &registry()
{
    static Registry *r = new Registry; // outlives every thread that may still call in at exit
    return *r;
}

void track(const void *p, int kind, std::size_t size = 0)
{
    std::lock_guard lock(registry().mutex);
    registry().live[p] = Allocation{kind, size};
}

bool untrack(const void *p, int kind, std::optional<std::size_t> size = std::nullopt)
{
    std::lock_guard lock(registry().mutex);
    auto &r = registry();
    const auto it = r.live.find(p);
    if (it == r.live.end() || it->second.kind != kind || (size && it->second.size != *size)) {
        ++r.badFrees;
        return false;
    }
    r.live.erase(it);
    return true;
}

bool isLive(const void *p, int kind)
{
    std::lock_guard lock(registry().mutex);
    const auto it = registry().live.find(p);
    return it != registry().live.end() && it->second.kind == kind;
}

// Records the call; true when the test asked this export to fail once.
bool called(const char *name)
{
    std::lock_guard lock(registry().mutex);
    registry().calls.emplace_back(name);
    return registry().failNext.erase(name) > 0;
}

RovoziError *newError(std::uint32_t type, std::optional<std::string> message)
{
    auto *error = new RovoziError;
    error->type = type;
    error->message = std::move(message);
    track(error, FakeKindError);
    return error;
}

RovoziError *scriptedFailure(const char *name)
{
    return newError(9, std::string("scripted failure of ") + name);
}

#define FAKE_ENTER(name)                                                                                               \
    do {                                                                                                               \
        if (called(name))                                                                                              \
            return scriptedFailure(name);                                                                              \
    } while (false)

char *newString(const std::string &text)
{
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    track(copy, FakeKindString);
    return copy;
}

RovoziOwnedBuffer newBuffer(const std::string &bytes)
{
    if (bytes.empty())
        return RovoziOwnedBuffer{nullptr, 0};
    auto *data = new std::uint8_t[bytes.size()];
    std::memcpy(data, bytes.data(), bytes.size());
    track(data, FakeKindBuffer, bytes.size());
    return RovoziOwnedBuffer{data, bytes.size()};
}

std::string bytesOf(RovoziBorrowedBuffer buffer)
{
    if (!buffer.Base)
        return std::string();
    return std::string(reinterpret_cast<const char *>(buffer.Base), buffer.Length);
}

// ---- objects behind handles ----

struct Object {
    virtual ~Object() = default;
};

struct Address : Object {
    std::string name;
    std::uint32_t deviceId = 0;
};

struct Key : Object {
    bool isPrivate = false;
    std::string bytes;
};

struct StringMap : Object {};

struct Manager : Object {
    int environment = -1;
    std::string userAgent;
    int proxyState = 0;
    std::string proxy;
};

struct ProxyConfig : Object {
    std::string description;
};

struct Request : Object {
    std::string text;
};

struct Ack : Object {
    bool sent = false;
};

struct Chat : Object {
    bool authenticated = true;
    std::string login; // "user:password"; empty for an anonymous connection
    std::optional<RovoziFfiChatListenerStruct> listener;
};

template <typename T>
T *newObject()
{
    T *object = new T;
    track(static_cast<Object *>(object), FakeKindHandle);
    return object;
}

template <typename T>
T *objectOf(const void *raw)
{
    if (!raw || !isLive(raw, FakeKindHandle))
        return nullptr;
    return dynamic_cast<T *>(static_cast<Object *>(const_cast<void *>(raw)));
}

template <typename T>
RovoziError *destroyObject(const char *name, RovoziMutPointer handle)
{
    FAKE_ENTER(name);
    if (!handle.Raw)
        return nullptr;
    T *object = objectOf<T>(handle.Raw);
    if (!object || !untrack(handle.Raw, FakeKindHandle))
        return newError(4, std::string("not a live object: ") + name);
    delete object;
    return nullptr;
}

// ---- the runtime ----

struct Held {
    std::uint64_t id;
    std::function<void()> succeed;
    std::function<void(RovoziError *)> fail;
};

class Runtime {
public:
    Runtime() : m_thread([this] { run(); }) {}

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_jobs.empty() && !m_busy; });
    }

    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_busy = true;
            }
            job();
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    std::thread m_thread; // never joined: a runtime lives as long as the process
};

struct AsyncState {
    std::mutex mutex;
    int nextMode = FakeAsyncSucceed;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Held> held;
    std::vector<Held> heldUncancellable;
    bool failNextCancel = false;
    std::uint16_t status = 200;
    std::optional<std::string> message = std::string("OK");
    std::string body = "{}";
};

AsyncState &async()
{
    static AsyncState *s = new AsyncState;
    return *s;
}

std::mutex s_runtimesMutex;
std::vector<Runtime *> s_runtimes;

Runtime *runtimeOf(RovoziConstPointer handle)
{
    std::lock_guard lock(s_runtimesMutex);
    for (Runtime *r : s_runtimes)
        if (r == handle.Raw)
            return r;
    return nullptr;
}

// Starts one asynchronous operation: `make` builds the result value on the runtime thread and hands
// it to `deliver`, which calls the promise's completion with its address.
RovoziError *startAsync(RovoziCPromise *promise, RovoziConstPointer runtimeHandle,
                        std::function<void(RovoziCPromise)> succeed, std::function<void()> released = {})
{
    Runtime *runtime = runtimeOf(runtimeHandle);
    if (!promise || !runtime)
        return newError(4, "no promise or runtime");
    int mode;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(async().mutex);
        mode = std::exchange(async().nextMode, FakeAsyncSucceed);
        if (mode != FakeAsyncStartError && mode != FakeAsyncHoldUncancellable)
            id = ++async().nextId;
    }
    if (mode == FakeAsyncStartError)
        return newError(6, "the operation could not be started");
    promise->CancellationId = id;
    const RovoziCPromise copy = *promise;
    // `released` runs on every way that does not deliver a result (what the operation took is given back).
    auto fail = [runtime, copy, released](RovoziError *error) {
        runtime->post([copy, error, released] {
            if (released)
                released();
            copy.Complete(error, nullptr, copy.Context);
        });
    };
    auto succeedLater = [runtime, copy, succeed] { runtime->post([copy, succeed] { succeed(copy); }); };
    switch (mode) {
    case FakeAsyncNullResult:
        runtime->post([copy, released] {
            if (released)
                released();
            copy.Complete(nullptr, nullptr, copy.Context);
        });
        break;
    case FakeAsyncFail:
        runtime->post([copy, released] {
            if (released)
                released();
            copy.Complete(newError(1, "the operation failed"), nullptr, copy.Context);
        });
        break;
    case FakeAsyncHold: {
        std::lock_guard lock(async().mutex);
        async().held[id] = Held{id, succeedLater, fail};
        break;
    }
    case FakeAsyncHoldUncancellable: {
        std::lock_guard lock(async().mutex);
        async().heldUncancellable.push_back(Held{0, succeedLater, fail});
        break;
    }
    default:
        succeedLater();
        break;
    }
    return nullptr;
}

// ---- what chat, provisioning, registration and lookup objects share ----

// The thread on which the stand-in pushes messages and other listener callbacks, as the library does
// from its own threads; it also runs the listeners' Destroy once their connection is gone.
Runtime &pusher()
{
    static Runtime *thread = new Runtime; // never destroyed, like the runtimes
    return *thread;
}

struct NetState {
    std::mutex mutex; // also held while a pushed callback's target is looked up
    std::vector<const void *> chats;
    std::vector<const void *> provisionings;
    std::string lastSent;
    long acksSent = 0;
    long acksDropped = 0;
};

NetState &net()
{
    static NetState *n = new NetState;
    return *n;
}

void noteAck(bool sent)
{
    std::lock_guard lock(net().mutex);
    ++(sent ? net().acksSent : net().acksDropped);
}

Chat *newChat(bool authenticated, const std::string &login)
{
    Chat *chat = newObject<Chat>();
    chat->authenticated = authenticated;
    chat->login = login;
    std::lock_guard lock(net().mutex);
    net().chats.push_back(static_cast<Object *>(chat));
    return chat;
}

RovoziError *destroyChat(const char *name, RovoziMutPointer handle)
{
    FAKE_ENTER(name);
    if (!handle.Raw)
        return nullptr;
    std::optional<RovoziFfiChatListenerStruct> listener;
    {
        std::lock_guard lock(net().mutex);
        Chat *chat = objectOf<Chat>(handle.Raw);
        if (!chat || !untrack(handle.Raw, FakeKindHandle))
            return newError(4, std::string("not a live object: ") + name);
        listener = chat->listener;
        std::erase(net().chats, handle.Raw);
        delete chat;
    }
    // The library lets go of the listener after the connection is gone, on one of its threads.
    if (listener)
        pusher().post([table = *listener] { table.Destroy(table.Ctx); });
    return nullptr;
}

void noteSent(RovoziConstPointer request, std::uint32_t timeoutMillis)
{
    Request *sent = objectOf<Request>(request.Raw);
    std::lock_guard lock(net().mutex);
    net().lastSent = (sent ? sent->text : std::string("?")) + "|timeout=" + std::to_string(timeoutMillis);
}

void completeWithResponse(RovoziCPromise p)
{
    std::uint16_t status;
    std::optional<std::string> message;
    std::string body;
    {
        std::lock_guard lock(async().mutex);
        status = async().status;
        message = async().message;
        body = async().body;
    }
    auto **headers = new const char *[2];
    headers[0] = newString("content-type: application/json");
    headers[1] = newString("x-fake: 1");
    track(headers, FakeKindStringList);
    RovoziFfiChatResponse response{status, message ? newString(*message) : nullptr, {headers, 2}, newBuffer(body)};
    p.Complete(nullptr, &response, p.Context);
}

// Runs `call` with the chat's listener table on the pusher thread, when the chat is still there.
void pushToChat(const void *chat, std::function<void(const RovoziFfiChatListenerStruct &)> call)
{
    pusher().post([chat, call = std::move(call)] {
        std::optional<RovoziFfiChatListenerStruct> table;
        {
            std::lock_guard lock(net().mutex);
            if (Chat *c = objectOf<Chat>(chat))
                table = c->listener;
        }
        if (table)
            call(*table);
    });
}

RovoziMutPointer newAckHandle()
{
    return RovoziMutPointer{static_cast<Object *>(newObject<Ack>())};
}

} // namespace

// ---- the registry for the other source files of the stand-in (FakeShared.h) ----

namespace FakeShared {
bool Called(const char *exportName)
{
    return called(exportName);
}
RovoziError *NewError(std::uint32_t type, const std::string &message)
{
    return newError(type, message);
}
RovoziError *ScriptedFailure(const char *exportName)
{
    return scriptedFailure(exportName);
}
char *NewString(const std::string &text)
{
    return newString(text);
}
RovoziOwnedBuffer NewBuffer(const std::string &bytes)
{
    return newBuffer(bytes);
}
void Track(const void *pointer, int kind, std::size_t size)
{
    track(pointer, kind, size);
}
bool Untrack(const void *pointer, int kind)
{
    return untrack(pointer, kind);
}
bool IsLive(const void *pointer, int kind)
{
    return isLive(pointer, kind);
}
void *NewKey(bool isPrivate, const std::string &bytes)
{
    Key *key = newObject<Key>();
    key->isPrivate = isPrivate;
    key->bytes = bytes;
    return static_cast<Object *>(key);
}
std::optional<std::string> KeyBytes(const void *handle, bool isPrivate)
{
    Key *key = objectOf<Key>(handle);
    if (!key || key->isPrivate != isPrivate)
        return std::nullopt;
    return key->bytes;
}
} // namespace FakeShared

// ---- errors and memory ----

void rovozi_error_free(RovoziError *error)
{
    called("rovozi_error_free");
    if (!error)
        return;
    if (untrack(error, FakeKindError))
        delete error;
}

RovoziError *rovozi_error_get_message(const char **out, const RovoziError *error)
{
    called("rovozi_error_get_message");
    if (error->messageFails)
        return newError(2, "message unavailable");
    *out = error->message ? newString(*error->message) : nullptr;
    return nullptr;
}

std::uint32_t rovozi_error_get_type(const RovoziError *error)
{
    called("rovozi_error_get_type");
    return error->type;
}

RovoziError *rovozi_error_get_registration_error_not_deliverable(RovoziPairOfCStringPtrBool *out,
                                                                 const RovoziError *error)
{
    called("rovozi_error_get_registration_error_not_deliverable");
    if (!error->notDeliverable)
        return newError(2, "not a registration error");
    out->First = error->reason ? newString(*error->reason) : nullptr;
    out->Second = error->permanent;
    return nullptr;
}

RovoziError *rovozi_error_get_retry_after_seconds(std::uint32_t *out, const RovoziError *error)
{
    called("rovozi_error_get_retry_after_seconds");
    if (!error->retryAfter)
        return newError(2, "no retry delay");
    *out = *error->retryAfter;
    return nullptr;
}

void rovozi_free_string(const char *text)
{
    called("rovozi_free_string");
    if (text && untrack(text, FakeKindString))
        delete[] text;
}

void rovozi_free_buffer(const std::uint8_t *base, std::size_t length)
{
    called("rovozi_free_buffer");
    if (untrack(base, FakeKindBuffer, length))
        delete[] base;
}

void rovozi_free_bytestring_array(RovoziBytestringArray array)
{
    called("rovozi_free_bytestring_array");
    if (array.Bytes.Base && untrack(array.Bytes.Base, FakeKindArrayPart))
        delete[] array.Bytes.Base;
    if (array.Lengths.Base && untrack(array.Lengths.Base, FakeKindArrayPart))
        delete[] array.Lengths.Base;
}

void rovozi_free_list_of_strings(RovoziOwnedBufferOfCStringPtr list)
{
    called("rovozi_free_list_of_strings");
    if (!list.Base || !untrack(list.Base, FakeKindStringList))
        return;
    for (std::size_t i = 0; i < list.Length; ++i)
        if (untrack(list.Base[i], FakeKindString))
            delete[] list.Base[i];
    delete[] list.Base;
}

// ---- protocol addresses ----

RovoziError *rovozi_address_new(RovoziMutPointer *out, const char *name, std::uint32_t deviceId)
{
    FAKE_ENTER("rovozi_address_new");
    if (!name)
        return newError(3, "null address name");
    Address *address = newObject<Address>();
    address->name = name;
    address->deviceId = deviceId;
    out->Raw = static_cast<Object *>(address);
    return nullptr;
}

RovoziError *rovozi_address_destroy(RovoziMutPointer address)
{
    return destroyObject<Address>("rovozi_address_destroy", address);
}

RovoziError *rovozi_address_get_name(const char **out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_address_get_name");
    Address *address = objectOf<Address>(handle.Raw);
    if (!address)
        return newError(4, "not an address");
    *out = newString(address->name);
    return nullptr;
}

RovoziError *rovozi_address_get_device_id(std::uint32_t *out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_address_get_device_id");
    Address *address = objectOf<Address>(handle.Raw);
    if (!address)
        return newError(4, "not an address");
    *out = address->deviceId;
    return nullptr;
}

// ---- Curve25519 keys: kept as their bytes ----

RovoziError *rovozi_privatekey_deserialize(RovoziMutPointer *out, RovoziBorrowedBuffer data)
{
    FAKE_ENTER("rovozi_privatekey_deserialize");
    if (data.Length != 32)
        return newError(10, "bad private key length");
    Key *key = newObject<Key>();
    key->isPrivate = true;
    key->bytes = bytesOf(data);
    out->Raw = static_cast<Object *>(key);
    return nullptr;
}

RovoziError *rovozi_publickey_deserialize(RovoziMutPointer *out, RovoziBorrowedBuffer data)
{
    FAKE_ENTER("rovozi_publickey_deserialize");
    if (data.Length != 33 || data.Base[0] != 0x05)
        return newError(10, "bad public key");
    Key *key = newObject<Key>();
    key->bytes = bytesOf(data);
    out->Raw = static_cast<Object *>(key);
    return nullptr;
}

RovoziError *rovozi_privatekey_serialize(RovoziOwnedBuffer *out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_privatekey_serialize");
    Key *key = objectOf<Key>(handle.Raw);
    if (!key || !key->isPrivate)
        return newError(4, "not a private key");
    *out = newBuffer(key->bytes);
    return nullptr;
}

RovoziError *rovozi_publickey_serialize(RovoziOwnedBuffer *out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_publickey_serialize");
    Key *key = objectOf<Key>(handle.Raw);
    if (!key || key->isPrivate)
        return newError(4, "not a public key");
    *out = newBuffer(key->bytes);
    return nullptr;
}

RovoziError *rovozi_privatekey_sign(RovoziOwnedBuffer *out, RovoziConstPointer handle, RovoziBorrowedBuffer message)
{
    FAKE_ENTER("rovozi_privatekey_sign");
    Key *key = objectOf<Key>(handle.Raw);
    if (!key || !key->isPrivate)
        return newError(4, "not a private key");
    // A stand-in value of a signature's size that depends on key and message; not a signature.
    std::string signature(64, '\0');
    const std::string text = bytesOf(message);
    for (std::size_t i = 0; i < signature.size(); ++i)
        signature[i] = static_cast<char>(key->bytes[i % 32] ^ (text.empty() ? 0 : text[i % text.size()]));
    *out = newBuffer(signature);
    return nullptr;
}

RovoziError *rovozi_privatekey_destroy(RovoziMutPointer key)
{
    return destroyObject<Key>("rovozi_privatekey_destroy", key);
}

RovoziError *rovozi_publickey_destroy(RovoziMutPointer key)
{
    return destroyObject<Key>("rovozi_publickey_destroy", key);
}

// ---- runtime, connection manager, proxies ----

RovoziError *rovozi_async_context_new(RovoziMutPointer *out)
{
    FAKE_ENTER("rovozi_async_context_new");
    auto *runtime = new Runtime; // never destroyed, like the library's
    {
        std::lock_guard lock(s_runtimesMutex);
        s_runtimes.push_back(runtime);
    }
    out->Raw = runtime;
    return nullptr;
}

RovoziError *rovozi_async_context_cancel(RovoziConstPointer runtime, std::uint64_t cancellationId)
{
    FAKE_ENTER("rovozi_async_context_cancel");
    if (!runtimeOf(runtime))
        return newError(4, "not a runtime");
    std::optional<Held> held;
    {
        std::lock_guard lock(async().mutex);
        if (std::exchange(async().failNextCancel, false))
            return newError(7, "cancel refused");
        const auto it = async().held.find(cancellationId);
        if (it != async().held.end()) {
            held = std::move(it->second);
            async().held.erase(it);
        }
    }
    if (held)
        held->fail(newError(8, "operation cancelled"));
    return nullptr;
}

RovoziError *rovozi_bridged_string_map_new(RovoziMutPointer *out, std::uint32_t)
{
    FAKE_ENTER("rovozi_bridged_string_map_new");
    out->Raw = static_cast<Object *>(newObject<StringMap>());
    return nullptr;
}

RovoziError *rovozi_bridged_string_map_destroy(RovoziMutPointer map)
{
    return destroyObject<StringMap>("rovozi_bridged_string_map_destroy", map);
}

RovoziError *rovozi_connection_manager_new(RovoziMutPointer *out, std::uint8_t environment, const char *userAgent,
                                           RovoziConstPointer remoteConfig, std::uint8_t buildVariant)
{
    FAKE_ENTER("rovozi_connection_manager_new");
    if (!objectOf<StringMap>(remoteConfig.Raw))
        return newError(4, "remote configuration is not a live map");
    if (!userAgent || environment > 1 || buildVariant != 0)
        return newError(3, "bad manager arguments");
    Manager *manager = newObject<Manager>();
    manager->environment = environment;
    manager->userAgent = userAgent;
    out->Raw = static_cast<Object *>(manager);
    return nullptr;
}

RovoziError *rovozi_connection_manager_destroy(RovoziMutPointer manager)
{
    return destroyObject<Manager>("rovozi_connection_manager_destroy", manager);
}

RovoziError *rovozi_connection_proxy_config_new(RovoziMutPointer *out, const char *scheme, const char *host,
                                                std::int32_t port, const char *username, const char *password)
{
    FAKE_ENTER("rovozi_connection_proxy_config_new");
    if (!scheme || !host || !username || !password)
        return newError(3, "null proxy text");
    const std::string s = scheme;
    if (s != "http" && s != "https" && s != "socks4" && s != "socks5")
        return newError(11, "unsupported proxy scheme " + s);
    if (!*host || port <= 0 || port > 65535)
        return newError(11, "bad proxy address");
    ProxyConfig *config = newObject<ProxyConfig>();
    config->description = s + "|" + host + "|" + std::to_string(port) + "|" + username + "|" + password;
    out->Raw = static_cast<Object *>(config);
    return nullptr;
}

RovoziError *rovozi_connection_proxy_config_destroy(RovoziMutPointer proxy)
{
    return destroyObject<ProxyConfig>("rovozi_connection_proxy_config_destroy", proxy);
}

RovoziError *rovozi_connection_manager_set_proxy(RovoziConstPointer handle, RovoziConstPointer proxy)
{
    FAKE_ENTER("rovozi_connection_manager_set_proxy");
    Manager *manager = objectOf<Manager>(handle.Raw);
    ProxyConfig *config = objectOf<ProxyConfig>(proxy.Raw);
    if (!manager || !config)
        return newError(4, "not a manager or proxy");
    manager->proxyState = 1;
    manager->proxy = config->description;
    return nullptr;
}

RovoziError *rovozi_connection_manager_clear_proxy(RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_connection_manager_clear_proxy");
    Manager *manager = objectOf<Manager>(handle.Raw);
    if (!manager)
        return newError(4, "not a manager");
    manager->proxyState = 0;
    manager->proxy.clear();
    return nullptr;
}

RovoziError *rovozi_connection_manager_set_invalid_proxy(RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_connection_manager_set_invalid_proxy");
    Manager *manager = objectOf<Manager>(handle.Raw);
    if (!manager)
        return newError(4, "not a manager");
    manager->proxyState = 2;
    manager->proxy.clear();
    return nullptr;
}

// ---- HTTP requests and acknowledgements ----

RovoziError *rovozi_http_request_new_with_body(RovoziMutPointer *out, const char *method, const char *path,
                                               RovoziBorrowedBuffer body)
{
    FAKE_ENTER("rovozi_http_request_new_with_body");
    if (!method || !path || !body.Base || body.Length == 0)
        return newError(3, "bad request arguments");
    Request *request = newObject<Request>();
    request->text = std::string(method) + " " + path + " body=" + bytesOf(body);
    out->Raw = static_cast<Object *>(request);
    return nullptr;
}

RovoziError *rovozi_http_request_new_without_body(RovoziMutPointer *out, const char *method, const char *path)
{
    FAKE_ENTER("rovozi_http_request_new_without_body");
    if (!method || !path)
        return newError(3, "bad request arguments");
    Request *request = newObject<Request>();
    request->text = std::string(method) + " " + path;
    out->Raw = static_cast<Object *>(request);
    return nullptr;
}

RovoziError *rovozi_http_request_add_header(RovoziConstPointer handle, const char *name, const char *value)
{
    FAKE_ENTER("rovozi_http_request_add_header");
    Request *request = objectOf<Request>(handle.Raw);
    if (!request || !name || !value)
        return newError(3, "bad header arguments");
    request->text += std::string("|") + name + ":" + value;
    return nullptr;
}

RovoziError *rovozi_http_request_destroy(RovoziMutPointer request)
{
    return destroyObject<Request>("rovozi_http_request_destroy", request);
}

RovoziError *rovozi_server_message_ack_send(RovoziConstPointer ack)
{
    FAKE_ENTER("rovozi_server_message_ack_send");
    Ack *sent = objectOf<Ack>(ack.Raw);
    if (!sent)
        return newError(4, "not an ack");
    sent->sent = true;
    noteAck(true);
    return nullptr;
}

RovoziError *rovozi_server_message_ack_destroy(RovoziMutPointer ack)
{
    if (Ack *destroyed = objectOf<Ack>(ack.Raw); destroyed && !destroyed->sent)
        noteAck(false);
    return destroyObject<Ack>("rovozi_server_message_ack_destroy", ack);
}

// ---- chat connections (the asynchronous shapes) ----

RovoziError *rovozi_authenticated_chat_connection_connect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                          RovoziConstPointer connectionManager, const char *username,
                                                          const char *password, bool, RovoziBorrowedBytestringArray)
{
    FAKE_ENTER("rovozi_authenticated_chat_connection_connect");
    if (!objectOf<Manager>(connectionManager.Raw) || !username || !password)
        return newError(3, "bad connect arguments");
    const std::string login = std::string(username) + ":" + password;
    return startAsync(promise, runtime, [login](RovoziCPromise p) {
        void *chat = static_cast<Object *>(newChat(true, login));
        p.Complete(nullptr, &chat, p.Context);
    });
}

RovoziError *rovozi_authenticated_chat_connection_send(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                       RovoziConstPointer chat, RovoziConstPointer request,
                                                       std::uint32_t timeoutMillis)
{
    FAKE_ENTER("rovozi_authenticated_chat_connection_send");
    if (!objectOf<Chat>(chat.Raw) || !objectOf<Request>(request.Raw) || timeoutMillis == 0)
        return newError(3, "bad send arguments");
    noteSent(request, timeoutMillis);
    return startAsync(promise, runtime, completeWithResponse);
}

RovoziError *rovozi_authenticated_chat_connection_disconnect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                             RovoziConstPointer chat)
{
    FAKE_ENTER("rovozi_authenticated_chat_connection_disconnect");
    if (!objectOf<Chat>(chat.Raw))
        return newError(3, "not a chat connection");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        bool disconnected = true;
        p.Complete(nullptr, &disconnected, p.Context);
    });
}

RovoziError *rovozi_authenticated_chat_connection_destroy(RovoziMutPointer chat)
{
    return destroyChat("rovozi_authenticated_chat_connection_destroy", chat);
}

// ---- what the tests ask ----

FAKE_EXPORT long fake_rovozi_live(int kind)
{
    std::lock_guard lock(registry().mutex);
    long count = 0;
    for (const auto &[pointer, allocation] : registry().live)
        if (kind == FakeKindAll || allocation.kind == kind)
            ++count;
    return count;
}

FAKE_EXPORT long fake_rovozi_bad_frees()
{
    std::lock_guard lock(registry().mutex);
    return registry().badFrees;
}

FAKE_EXPORT void fake_rovozi_reset_calls()
{
    std::lock_guard lock(registry().mutex);
    registry().calls.clear();
}

FAKE_EXPORT const char *fake_rovozi_calls()
{
    static thread_local std::string joined;
    std::lock_guard lock(registry().mutex);
    joined.clear();
    for (const std::string &name : registry().calls)
        joined += (joined.empty() ? "" : ",") + name;
    return joined.c_str();
}

FAKE_EXPORT long fake_rovozi_call_count(const char *exportName)
{
    std::lock_guard lock(registry().mutex);
    long count = 0;
    for (const std::string &name : registry().calls)
        if (name == exportName)
            ++count;
    return count;
}

FAKE_EXPORT void fake_rovozi_fail_next(const char *exportName)
{
    std::lock_guard lock(registry().mutex);
    registry().failNext.insert(exportName);
}

FAKE_EXPORT RovoziError *fake_rovozi_error_new(std::uint32_t type, const char *message, std::uint32_t flags,
                                               std::uint32_t retryAfter, const char *reason, bool permanent)
{
    RovoziError *error = newError(type, message ? std::optional<std::string>(message) : std::nullopt);
    error->messageFails = (flags & FakeErrorMessageFails) != 0;
    if (flags & FakeErrorRetryAfter)
        error->retryAfter = retryAfter;
    error->notDeliverable = (flags & FakeErrorNotDeliverable) != 0;
    if (reason)
        error->reason = reason;
    error->permanent = permanent;
    return error;
}

FAKE_EXPORT int fake_rovozi_manager_environment(const void *handle)
{
    Manager *manager = objectOf<Manager>(handle);
    return manager ? manager->environment : -1;
}

FAKE_EXPORT const char *fake_rovozi_manager_user_agent(const void *handle)
{
    Manager *manager = objectOf<Manager>(handle);
    return manager ? manager->userAgent.c_str() : nullptr;
}

FAKE_EXPORT int fake_rovozi_manager_proxy_state(const void *handle)
{
    Manager *manager = objectOf<Manager>(handle);
    return manager ? manager->proxyState : -1;
}

FAKE_EXPORT const char *fake_rovozi_manager_proxy(const void *handle)
{
    Manager *manager = objectOf<Manager>(handle);
    return manager ? manager->proxy.c_str() : nullptr;
}

FAKE_EXPORT const char *fake_rovozi_request(const void *handle)
{
    Request *request = objectOf<Request>(handle);
    return request ? request->text.c_str() : nullptr;
}

FAKE_EXPORT void fake_rovozi_next_async(int mode)
{
    std::lock_guard lock(async().mutex);
    async().nextMode = mode;
}

FAKE_EXPORT void fake_rovozi_fail_next_cancel()
{
    std::lock_guard lock(async().mutex);
    async().failNextCancel = true;
}

FAKE_EXPORT void fake_rovozi_release_held()
{
    std::vector<Held> released;
    {
        std::lock_guard lock(async().mutex);
        for (auto &[id, held] : async().held)
            released.push_back(std::move(held));
        async().held.clear();
        for (Held &held : async().heldUncancellable)
            released.push_back(std::move(held));
        async().heldUncancellable.clear();
    }
    for (Held &held : released)
        held.succeed();
}

FAKE_EXPORT long fake_rovozi_held_count()
{
    std::lock_guard lock(async().mutex);
    return static_cast<long>(async().held.size() + async().heldUncancellable.size());
}

FAKE_EXPORT bool fake_rovozi_wait_idle(int timeoutMs)
{
    std::vector<Runtime *> runtimes;
    {
        std::lock_guard lock(s_runtimesMutex);
        runtimes = s_runtimes;
    }
    // Pushed callbacks may start operations and operations may push: a few rounds settle both.
    for (int round = 0; round < 3; ++round) {
        if (!pusher().waitIdle(timeoutMs))
            return false;
        for (Runtime *runtime : runtimes)
            if (!runtime->waitIdle(timeoutMs))
                return false;
    }
    return true;
}

FAKE_EXPORT bool fake_rovozi_on_runtime_thread()
{
    std::lock_guard lock(s_runtimesMutex);
    for (Runtime *runtime : s_runtimes)
        if (runtime->onThread())
            return true;
    return pusher().onThread();
}

FAKE_EXPORT void fake_rovozi_set_response(std::uint16_t status, const char *message, const char *body)
{
    std::lock_guard lock(async().mutex);
    async().status = status;
    async().message = message ? std::optional<std::string>(message) : std::nullopt;
    async().body = body ? body : "";
}

FAKE_EXPORT RovoziMutPointer fake_rovozi_ack_new()
{
    return RovoziMutPointer{static_cast<Object *>(newObject<Ack>())};
}

FAKE_EXPORT RovoziBytestringArray fake_rovozi_alerts_new(const char *const *texts, std::size_t count)
{
    std::string bytes;
    auto *lengths = count ? new std::size_t[count] : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        lengths[i] = std::strlen(texts[i]);
        bytes += texts[i];
    }
    std::uint8_t *data = nullptr;
    if (!bytes.empty()) {
        data = new std::uint8_t[bytes.size()];
        std::memcpy(data, bytes.data(), bytes.size());
        track(data, FakeKindArrayPart);
    }
    if (lengths)
        track(lengths, FakeKindArrayPart);
    return RovoziBytestringArray{{data, bytes.size()}, {lengths, count}};
}

// The protocol exports (keys, records, sessions, messages, sender keys, fingerprints).
#include "tests/client/librovozi/fake/FakeProtocol.inc"

// ---- chat listeners and anonymous chat connections ----

namespace {

std::atomic<bool> interruptAtListen{false};

RovoziError *initChatListener(const char *name, RovoziConstPointer handle, const RovoziFfiChatListenerStruct *table,
                              bool authenticated)
{
    FAKE_ENTER(name);
    {
        std::lock_guard lock(net().mutex);
        Chat *chat = objectOf<Chat>(handle.Raw);
        if (!chat || !table || chat->authenticated != authenticated)
            return newError(3, "bad listener arguments");
        if (chat->listener)
            return newError(5, "the connection has a listener already");
        chat->listener = *table; // the library keeps its own copy
    }
    // The library may report an interruption from the moment the listener is set, before this returns.
    if (interruptAtListen.exchange(false))
        table->ConnectionInterrupted(table->Ctx, newError(12, "dropped at once"));
    return nullptr;
}

} // namespace

RovoziError *rovozi_authenticated_chat_connection_init_listener(RovoziConstPointer chat,
                                                                const RovoziFfiChatListenerStruct *listener)
{
    return initChatListener("rovozi_authenticated_chat_connection_init_listener", chat, listener, true);
}

RovoziError *rovozi_unauthenticated_chat_connection_init_listener(RovoziConstPointer chat,
                                                                  const RovoziFfiChatListenerStruct *listener)
{
    return initChatListener("rovozi_unauthenticated_chat_connection_init_listener", chat, listener, false);
}

RovoziError *rovozi_unauthenticated_chat_connection_connect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                            RovoziConstPointer connectionManager,
                                                            RovoziBorrowedBytestringArray)
{
    FAKE_ENTER("rovozi_unauthenticated_chat_connection_connect");
    if (!objectOf<Manager>(connectionManager.Raw))
        return newError(3, "bad connect arguments");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        void *chat = static_cast<Object *>(newChat(false, std::string()));
        p.Complete(nullptr, &chat, p.Context);
    });
}

RovoziError *rovozi_unauthenticated_chat_connection_send(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                         RovoziConstPointer chat, RovoziConstPointer request,
                                                         std::uint32_t timeoutMillis)
{
    FAKE_ENTER("rovozi_unauthenticated_chat_connection_send");
    if (!objectOf<Chat>(chat.Raw) || !objectOf<Request>(request.Raw) || timeoutMillis == 0)
        return newError(3, "bad send arguments");
    noteSent(request, timeoutMillis);
    return startAsync(promise, runtime, completeWithResponse);
}

RovoziError *rovozi_unauthenticated_chat_connection_disconnect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                               RovoziConstPointer chat)
{
    FAKE_ENTER("rovozi_unauthenticated_chat_connection_disconnect");
    if (!objectOf<Chat>(chat.Raw))
        return newError(3, "not a chat connection");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        bool disconnected = true;
        p.Complete(nullptr, &disconnected, p.Context);
    });
}

RovoziError *rovozi_unauthenticated_chat_connection_destroy(RovoziMutPointer chat)
{
    return destroyChat("rovozi_unauthenticated_chat_connection_destroy", chat);
}

// Connections leave the list when they are destroyed.
FAKE_EXPORT const void *fake_rovozi_latest_chat()
{
    std::lock_guard lock(net().mutex);
    return net().chats.empty() ? nullptr : net().chats.back();
}

FAKE_EXPORT long fake_rovozi_live_chats()
{
    std::lock_guard lock(net().mutex);
    return static_cast<long>(net().chats.size());
}

FAKE_EXPORT const char *fake_rovozi_chat_login(const void *handle)
{
    static thread_local std::string login;
    std::lock_guard lock(net().mutex);
    Chat *chat = objectOf<Chat>(handle);
    login = chat ? chat->login : std::string("?");
    return login.c_str();
}

FAKE_EXPORT const char *fake_rovozi_last_sent()
{
    static thread_local std::string sent;
    std::lock_guard lock(net().mutex);
    sent = net().lastSent;
    return sent.c_str();
}

FAKE_EXPORT void fake_rovozi_ack_counts(long *sent, long *dropped)
{
    std::lock_guard lock(net().mutex);
    *sent = net().acksSent;
    *dropped = net().acksDropped;
}

FAKE_EXPORT void fake_rovozi_push_envelope(const void *chat, const char *bytes, std::size_t length,
                                           std::uint64_t timestamp)
{
    const std::string data(bytes ? bytes : "", bytes ? length : 0);
    pushToChat(chat, [data, timestamp](const RovoziFfiChatListenerStruct &table) {
        table.ReceivedIncomingMessage(table.Ctx, newBuffer(data), timestamp, newAckHandle());
    });
}

FAKE_EXPORT void fake_rovozi_push_queue_empty(const void *chat)
{
    pushToChat(chat, [](const RovoziFfiChatListenerStruct &table) { table.ReceivedQueueEmpty(table.Ctx); });
}

FAKE_EXPORT void fake_rovozi_push_alerts(const void *chat, const char *const *texts, std::size_t count)
{
    std::vector<std::string> copies(texts, texts + count);
    pushToChat(chat, [copies](const RovoziFfiChatListenerStruct &table) {
        std::vector<const char *> pointers;
        for (const std::string &text : copies)
            pointers.push_back(text.c_str());
        table.ReceivedAlerts(table.Ctx, fake_rovozi_alerts_new(pointers.data(), pointers.size()));
    });
}

FAKE_EXPORT void fake_rovozi_push_server_timestamp(const void *chat, std::uint64_t timestamp)
{
    pushToChat(chat, [timestamp](const RovoziFfiChatListenerStruct &table) {
        table.ReceivedServerTimestamp(table.Ctx, timestamp);
    });
}

// The next chat listener set is told of an interruption before its init call returns.
FAKE_EXPORT void fake_rovozi_interrupt_at_listen()
{
    interruptAtListen = true;
}

// With a message the interruption carries an error (type 12); without one it carries none.
FAKE_EXPORT void fake_rovozi_push_interrupted(const void *chat, const char *message)
{
    const std::optional<std::string> text = message ? std::optional<std::string>(message) : std::nullopt;
    pushToChat(chat, [text](const RovoziFfiChatListenerStruct &table) {
        table.ConnectionInterrupted(table.Ctx, text ? newError(12, *text) : nullptr);
    });
}

// ---- provisioning connections ----

namespace {

struct Provisioning : Object {
    std::optional<RovoziFfiProvisioningListenerStruct> listener;
};

void pushToProvisioning(const void *connection, std::function<void(const RovoziFfiProvisioningListenerStruct &)> call)
{
    pusher().post([connection, call = std::move(call)] {
        std::optional<RovoziFfiProvisioningListenerStruct> table;
        {
            std::lock_guard lock(net().mutex);
            if (Provisioning *p = objectOf<Provisioning>(connection))
                table = p->listener;
        }
        if (table)
            call(*table);
    });
}

} // namespace

RovoziError *rovozi_provisioning_chat_connection_connect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                         RovoziConstPointer connectionManager)
{
    FAKE_ENTER("rovozi_provisioning_chat_connection_connect");
    if (!objectOf<Manager>(connectionManager.Raw))
        return newError(3, "bad connect arguments");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        Provisioning *connection = newObject<Provisioning>();
        {
            std::lock_guard lock(net().mutex);
            net().provisionings.push_back(static_cast<Object *>(connection));
        }
        void *handle = static_cast<Object *>(connection);
        p.Complete(nullptr, &handle, p.Context);
    });
}

RovoziError *rovozi_provisioning_chat_connection_init_listener(RovoziConstPointer handle,
                                                               const RovoziFfiProvisioningListenerStruct *table)
{
    FAKE_ENTER("rovozi_provisioning_chat_connection_init_listener");
    std::lock_guard lock(net().mutex);
    Provisioning *connection = objectOf<Provisioning>(handle.Raw);
    if (!connection || !table)
        return newError(3, "bad listener arguments");
    if (connection->listener)
        return newError(5, "the connection has a listener already");
    connection->listener = *table;
    return nullptr;
}

RovoziError *rovozi_provisioning_chat_connection_disconnect(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                            RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_provisioning_chat_connection_disconnect");
    if (!objectOf<Provisioning>(handle.Raw))
        return newError(3, "not a provisioning connection");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        bool disconnected = true;
        p.Complete(nullptr, &disconnected, p.Context);
    });
}

RovoziError *rovozi_provisioning_chat_connection_destroy(RovoziMutPointer handle)
{
    FAKE_ENTER("rovozi_provisioning_chat_connection_destroy");
    if (!handle.Raw)
        return nullptr;
    std::optional<RovoziFfiProvisioningListenerStruct> listener;
    {
        std::lock_guard lock(net().mutex);
        Provisioning *connection = objectOf<Provisioning>(handle.Raw);
        if (!connection || !untrack(handle.Raw, FakeKindHandle))
            return newError(4, "not a live provisioning connection");
        listener = connection->listener;
        std::erase(net().provisionings, handle.Raw);
        delete connection;
    }
    if (listener)
        pusher().post([table = *listener] { table.Destroy(table.Ctx); });
    return nullptr;
}

FAKE_EXPORT const void *fake_rovozi_latest_provisioning()
{
    std::lock_guard lock(net().mutex);
    return net().provisionings.empty() ? nullptr : net().provisionings.back();
}

// The address string stays the library's: released after the callback returned.
FAKE_EXPORT void fake_rovozi_push_address(const void *connection, const char *address)
{
    const std::optional<std::string> text = address ? std::optional<std::string>(address) : std::nullopt;
    pushToProvisioning(connection, [text](const RovoziFfiProvisioningListenerStruct &table) {
        char *owned = text ? newString(*text) : nullptr;
        table.ReceivedAddress(table.Ctx, owned, newAckHandle());
        if (owned && untrack(owned, FakeKindString))
            delete[] owned;
    });
}

FAKE_EXPORT void fake_rovozi_push_provisioning_envelope(const void *connection, const char *bytes, std::size_t length)
{
    const std::string data(bytes ? bytes : "", bytes ? length : 0);
    pushToProvisioning(connection, [data](const RovoziFfiProvisioningListenerStruct &table) {
        table.ReceivedEnvelope(table.Ctx, newBuffer(data), newAckHandle());
    });
}

// ---- registration sessions ----

namespace {

struct RegistrationState {
    std::string sessionId = "session-1";
    bool allowed = true;
    bool verified = false;
    std::uint32_t nextSms = 60;
    std::uint32_t nextCall = 0xFFFFFFFFu;
    std::uint32_t nextAttempt = 0;
    std::string requested;
};

struct Registration {
    std::mutex mutex;
    RegistrationState state;
    std::vector<std::string> log; // one line per step the library was asked to take
    long bridgesReleased = 0;
};

Registration &registration()
{
    static Registration *r = new Registration;
    return *r;
}

void logStep(std::string line)
{
    std::lock_guard lock(registration().mutex);
    registration().log.push_back(std::move(line));
}

struct RegistrationService : Object {
    std::string sessionId;
    std::string number;
    RovoziFfiConnectChatBridgeStruct bridge{};
};

struct RegistrationSession : Object {
    RegistrationState state;
};

void releaseBridge(const RovoziFfiConnectChatBridgeStruct &bridge)
{
    bridge.Destroy(bridge.Context);
    std::lock_guard lock(registration().mutex);
    ++registration().bridgesReleased;
}

// The library connects through the bridge on every step: the manager it gives must be alive.
bool bridgeReachesManager(const RovoziFfiConnectChatBridgeStruct &bridge)
{
    return objectOf<Manager>(bridge.GetConnectionManager(bridge.Context).Raw) != nullptr;
}

RovoziError *startRegistration(RovoziCPromise *promise, RovoziConstPointer runtime,
                               const RovoziFfiConnectChatBridgeStruct *bridge, std::string sessionId,
                               std::string number)
{
    if (!bridge || !bridge->GetConnectionManager || !bridge->Destroy || !bridgeReachesManager(*bridge))
        return newError(3, "the chat bridge gives no live connection manager");
    const RovoziFfiConnectChatBridgeStruct taken = *bridge;
    return startAsync(
        promise, runtime,
        [taken, sessionId, number](RovoziCPromise p) {
            RegistrationService *service = newObject<RegistrationService>();
            service->sessionId = sessionId;
            service->number = number;
            service->bridge = taken;
            void *handle = static_cast<Object *>(service);
            p.Complete(nullptr, &handle, p.Context);
        },
        [taken] { releaseBridge(taken); });
}

RegistrationService *serviceOf(RovoziConstPointer handle)
{
    RegistrationService *service = objectOf<RegistrationService>(handle.Raw);
    return service && bridgeReachesManager(service->bridge) ? service : nullptr;
}

RovoziError *completeStep(RovoziCPromise *promise, RovoziConstPointer runtime)
{
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        bool done = true;
        p.Complete(nullptr, &done, p.Context);
    });
}

template <typename T>
RovoziError *readSession(const char *name, T *out, RovoziConstPointer handle, T RegistrationState::*member)
{
    FAKE_ENTER(name);
    RegistrationSession *session = objectOf<RegistrationSession>(handle.Raw);
    if (!session || !out)
        return newError(4, "not a registration session");
    *out = session->state.*member;
    return nullptr;
}

} // namespace

RovoziError *rovozi_registration_service_create_session(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                        const RovoziFfiRegistrationCreateSessionRequest *request,
                                                        const RovoziFfiConnectChatBridgeStruct *connectChat)
{
    FAKE_ENTER("rovozi_registration_service_create_session");
    if (!request || !request->Number)
        return newError(3, "no number");
    std::string sessionId;
    {
        std::lock_guard lock(registration().mutex);
        sessionId = registration().state.sessionId;
    }
    logStep(std::string("create number=") + request->Number +
            (request->PushToken || request->Mcc || request->Mnc ? " extras" : ""));
    return startRegistration(promise, runtime, connectChat, sessionId, request->Number);
}

RovoziError *rovozi_registration_service_resume_session(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                        const char *sessionId, const char *number,
                                                        const RovoziFfiConnectChatBridgeStruct *connectChat)
{
    FAKE_ENTER("rovozi_registration_service_resume_session");
    if (!sessionId || !number)
        return newError(3, "no session id or number");
    logStep(std::string("resume session=") + sessionId + " number=" + number);
    return startRegistration(promise, runtime, connectChat, sessionId, number);
}

RovoziError *rovozi_registration_service_destroy(RovoziMutPointer handle)
{
    FAKE_ENTER("rovozi_registration_service_destroy");
    if (!handle.Raw)
        return nullptr;
    RegistrationService *service = objectOf<RegistrationService>(handle.Raw);
    if (!service || !untrack(handle.Raw, FakeKindHandle))
        return newError(4, "not a live registration service");
    const RovoziFfiConnectChatBridgeStruct bridge = service->bridge;
    delete service;
    releaseBridge(bridge);
    return nullptr;
}

RovoziError *rovozi_registration_service_session_id(const char **out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_registration_service_session_id");
    RegistrationService *service = objectOf<RegistrationService>(handle.Raw);
    if (!service)
        return newError(4, "not a registration service");
    *out = newString(service->sessionId);
    return nullptr;
}

RovoziError *rovozi_registration_service_registration_session(RovoziMutPointer *out, RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_registration_service_registration_session");
    if (!objectOf<RegistrationService>(handle.Raw))
        return newError(4, "not a registration service");
    RegistrationSession *session = newObject<RegistrationSession>();
    {
        std::lock_guard lock(registration().mutex);
        session->state = registration().state;
    }
    out->Raw = static_cast<Object *>(session);
    return nullptr;
}

RovoziError *rovozi_registration_service_submit_captcha(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                        RovoziConstPointer service, const char *captcha)
{
    FAKE_ENTER("rovozi_registration_service_submit_captcha");
    if (!serviceOf(service) || !captcha)
        return newError(3, "bad captcha arguments");
    logStep(std::string("captcha=") + captcha);
    return completeStep(promise, runtime);
}

RovoziError *rovozi_registration_service_request_verification_code(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                                   RovoziConstPointer service, const char *transport,
                                                                   const char *client,
                                                                   RovoziBorrowedBytestringArray languages)
{
    FAKE_ENTER("rovozi_registration_service_request_verification_code");
    if (!serviceOf(service) || !transport || !client)
        return newError(3, "bad code request arguments");
    std::string line = std::string("code transport=") + transport + " client=" + client + " languages=[";
    std::size_t offset = 0;
    for (std::size_t i = 0; i < languages.Lengths.Length; ++i) {
        const std::size_t length = languages.Lengths.Base[i];
        if (offset + length > languages.Bytes.Length)
            return newError(3, "language lengths run past the bytes");
        line += (i ? "," : "") +
                (length ? std::string(reinterpret_cast<const char *>(languages.Bytes.Base) + offset, length)
                        : std::string());
        offset += length;
    }
    line += "]";
    if (!languages.Bytes.Base)
        line += " bytes=null";
    if (!languages.Lengths.Base)
        line += " lengths=null";
    logStep(line);
    return completeStep(promise, runtime);
}

RovoziError *rovozi_registration_service_submit_verification_code(RovoziCPromise *promise, RovoziConstPointer runtime,
                                                                  RovoziConstPointer service, const char *code)
{
    FAKE_ENTER("rovozi_registration_service_submit_verification_code");
    if (!serviceOf(service) || !code)
        return newError(3, "bad code arguments");
    logStep(std::string("submit code=") + code);
    return completeStep(promise, runtime);
}

RovoziError *rovozi_registration_session_destroy(RovoziMutPointer session)
{
    return destroyObject<RegistrationSession>("rovozi_registration_session_destroy", session);
}

RovoziError *rovozi_registration_session_get_allowed_to_request_code(bool *out, RovoziConstPointer session)
{
    return readSession("rovozi_registration_session_get_allowed_to_request_code", out, session,
                       &RegistrationState::allowed);
}

RovoziError *rovozi_registration_session_get_verified(bool *out, RovoziConstPointer session)
{
    return readSession("rovozi_registration_session_get_verified", out, session, &RegistrationState::verified);
}

RovoziError *rovozi_registration_session_get_next_sms_seconds(std::uint32_t *out, RovoziConstPointer session)
{
    return readSession("rovozi_registration_session_get_next_sms_seconds", out, session, &RegistrationState::nextSms);
}

RovoziError *rovozi_registration_session_get_next_call_seconds(std::uint32_t *out, RovoziConstPointer session)
{
    return readSession("rovozi_registration_session_get_next_call_seconds", out, session, &RegistrationState::nextCall);
}

RovoziError *rovozi_registration_session_get_next_verification_attempt_seconds(std::uint32_t *out,
                                                                               RovoziConstPointer session)
{
    return readSession("rovozi_registration_session_get_next_verification_attempt_seconds", out, session,
                       &RegistrationState::nextAttempt);
}

RovoziError *rovozi_registration_session_get_requested_information(RovoziOwnedBuffer *out, RovoziConstPointer session)
{
    FAKE_ENTER("rovozi_registration_session_get_requested_information");
    RegistrationSession *read = objectOf<RegistrationSession>(session.Raw);
    if (!read)
        return newError(4, "not a registration session");
    *out = newBuffer(read->state.requested);
    return nullptr;
}

FAKE_EXPORT void fake_rovozi_set_registration(const char *sessionId, bool allowed, bool verified, std::uint32_t nextSms,
                                              std::uint32_t nextCall, std::uint32_t nextAttempt, const char *requested,
                                              std::size_t requestedLength)
{
    std::lock_guard lock(registration().mutex);
    registration().state = RegistrationState{sessionId,
                                             allowed,
                                             verified,
                                             nextSms,
                                             nextCall,
                                             nextAttempt,
                                             std::string(requested ? requested : "", requested ? requestedLength : 0)};
}

// The steps since the last call, one per line.
FAKE_EXPORT const char *fake_rovozi_registration_log()
{
    static thread_local std::string joined;
    std::lock_guard lock(registration().mutex);
    joined.clear();
    for (const std::string &line : registration().log)
        joined += (joined.empty() ? "" : "\n") + line;
    registration().log.clear();
    return joined.c_str();
}

FAKE_EXPORT long fake_rovozi_bridges_released()
{
    std::lock_guard lock(registration().mutex);
    return registration().bridgesReleased;
}

// ---- contact discovery ----

namespace {

struct LookupRequest : Object {
    std::vector<std::string> e164s;
    std::vector<std::string> previous;
    std::optional<std::string> token;
};

struct Lookup : Object {};

struct Discovery {
    std::mutex mutex;
    std::vector<RovoziFfiCdsiLookupResponseEntry> entries;
    std::string token = "token-1";
    std::string lastRequest;
    const void *lastManager = nullptr;
};

Discovery &discovery()
{
    static Discovery *d = new Discovery;
    return *d;
}

std::string joinList(const std::vector<std::string> &items)
{
    std::string joined;
    for (const std::string &item : items)
        joined += (joined.empty() ? "" : ",") + item;
    return joined;
}

} // namespace

RovoziError *rovozi_lookup_request_new(RovoziMutPointer *out)
{
    FAKE_ENTER("rovozi_lookup_request_new");
    out->Raw = static_cast<Object *>(newObject<LookupRequest>());
    return nullptr;
}

RovoziError *rovozi_lookup_request_add_e164(RovoziConstPointer handle, const char *e164)
{
    FAKE_ENTER("rovozi_lookup_request_add_e164");
    LookupRequest *request = objectOf<LookupRequest>(handle.Raw);
    if (!request || !e164)
        return newError(3, "bad number");
    request->e164s.emplace_back(e164);
    return nullptr;
}

RovoziError *rovozi_lookup_request_add_previous_e164(RovoziConstPointer handle, const char *e164)
{
    FAKE_ENTER("rovozi_lookup_request_add_previous_e164");
    LookupRequest *request = objectOf<LookupRequest>(handle.Raw);
    if (!request || !e164)
        return newError(3, "bad number");
    request->previous.emplace_back(e164);
    return nullptr;
}

RovoziError *rovozi_lookup_request_set_token(RovoziConstPointer handle, RovoziBorrowedBuffer token)
{
    FAKE_ENTER("rovozi_lookup_request_set_token");
    LookupRequest *request = objectOf<LookupRequest>(handle.Raw);
    if (!request || !token.Base)
        return newError(3, "bad token");
    request->token = bytesOf(token);
    return nullptr;
}

RovoziError *rovozi_lookup_request_destroy(RovoziMutPointer request)
{
    return destroyObject<LookupRequest>("rovozi_lookup_request_destroy", request);
}

RovoziError *rovozi_cdsi_lookup_new(RovoziCPromise *promise, RovoziConstPointer runtime,
                                    RovoziConstPointer connectionManager, const char *username, const char *password,
                                    RovoziConstPointer handle)
{
    FAKE_ENTER("rovozi_cdsi_lookup_new");
    LookupRequest *request = objectOf<LookupRequest>(handle.Raw);
    if (!objectOf<Manager>(connectionManager.Raw) || !request || !username || !password)
        return newError(3, "bad lookup arguments");
    {
        std::lock_guard lock(discovery().mutex);
        discovery().lastManager = connectionManager.Raw;
        discovery().lastRequest = std::string("user=") + username + " password=" + password +
                                  " new=" + joinList(request->e164s) + " previous=" + joinList(request->previous) +
                                  (request->token ? " token=" + *request->token : std::string());
    }
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        void *lookup = static_cast<Object *>(newObject<Lookup>());
        p.Complete(nullptr, &lookup, p.Context);
    });
}

RovoziError *rovozi_cdsi_lookup_token(RovoziOwnedBuffer *out, RovoziConstPointer lookup)
{
    FAKE_ENTER("rovozi_cdsi_lookup_token");
    if (!objectOf<Lookup>(lookup.Raw))
        return newError(4, "not a lookup");
    std::lock_guard lock(discovery().mutex);
    *out = newBuffer(discovery().token);
    return nullptr;
}

RovoziError *rovozi_cdsi_lookup_complete(RovoziCPromise *promise, RovoziConstPointer runtime, RovoziConstPointer lookup)
{
    FAKE_ENTER("rovozi_cdsi_lookup_complete");
    if (!objectOf<Lookup>(lookup.Raw))
        return newError(4, "not a lookup");
    return startAsync(promise, runtime, [](RovoziCPromise p) {
        std::vector<RovoziFfiCdsiLookupResponseEntry> entries;
        {
            std::lock_guard lock(discovery().mutex);
            entries = discovery().entries;
        }
        RovoziFfiCdsiLookupResponseEntry *base = nullptr;
        if (!entries.empty()) {
            base = new RovoziFfiCdsiLookupResponseEntry[entries.size()];
            std::copy(entries.begin(), entries.end(), base);
            track(base, FakeKindLookupEntries, entries.size());
        }
        RovoziFfiCdsiLookupResponse response{{base, entries.size()}, 0};
        p.Complete(nullptr, &response, p.Context);
    });
}

RovoziError *rovozi_cdsi_lookup_destroy(RovoziMutPointer lookup)
{
    return destroyObject<Lookup>("rovozi_cdsi_lookup_destroy", lookup);
}

void rovozi_free_lookup_response_entry_list(RovoziOwnedLookupResponseEntryList entries)
{
    called("rovozi_free_lookup_response_entry_list");
    if (entries.Base && untrack(entries.Base, FakeKindLookupEntries, entries.Length))
        delete[] entries.Base;
}

FAKE_EXPORT void fake_rovozi_set_cdsi(const RovoziFfiCdsiLookupResponseEntry *entries, std::size_t count,
                                      const char *token, std::size_t tokenLength)
{
    std::lock_guard lock(discovery().mutex);
    discovery().entries.assign(entries, entries + count);
    discovery().token = std::string(token ? token : "", token ? tokenLength : 0);
}

FAKE_EXPORT const char *fake_rovozi_cdsi_last_request()
{
    static thread_local std::string text;
    std::lock_guard lock(discovery().mutex);
    text = discovery().lastRequest;
    return text.c_str();
}

FAKE_EXPORT const void *fake_rovozi_cdsi_last_manager()
{
    std::lock_guard lock(discovery().mutex);
    return discovery().lastManager;
}
