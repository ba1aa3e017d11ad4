#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "tests/client/librovozi/native/FakeLibrary.h"

#include <gtest/gtest.h>

using namespace Quelvan::LibRovozi::Native;

namespace {

LibRovoziException checked(RovoziError *error)
{
    try {
        LibRovoziInterop::Check(error);
    } catch (const LibRovoziException &e) {
        return e;
    }
    throw std::runtime_error("Check did not raise");
}

class Interop : public FakeLibraryTest {};

} // namespace

TEST_F(Interop, CheckOfNullMakesNoNativeCall)
{
    LibRovoziInterop::Check(nullptr);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(Interop, CheckReadsEachDetailAndReleasesEverything)
{
    struct Case {
        const char *name;
        std::uint32_t type;
        const char *message;
        std::uint32_t flags;
        std::uint32_t retryAfter;
        const char *reason;
        bool permanent;
        QString expectedMessage;
        std::optional<quint32> expectedRetry;
        std::optional<QString> expectedReason;
        std::optional<bool> expectedPermanent;
    };
    const std::vector<Case> cases{
        {"rate limit", 145, "slow down", FakeErrorRetryAfter, 30, nullptr, false, "slow down", 30u, std::nullopt,
         std::nullopt},
        {"other kind", 1, "broken", 0, 0, nullptr, false, "broken", std::nullopt, std::nullopt, std::nullopt},
        {"not deliverable", 196, "no sms", FakeErrorNotDeliverable, 0, "carrier refused", true, "no sms", std::nullopt,
         QString("carrier refused"), true},
        {"not deliverable without reason", 196, "no sms", FakeErrorNotDeliverable, 0, nullptr, false, "no sms",
         std::nullopt, std::nullopt, false},
        {"null message", 5, nullptr, 0, 0, nullptr, false, "librovozi error", std::nullopt, std::nullopt, std::nullopt},
        {"empty message", 5, "", 0, 0, nullptr, false, "", std::nullopt, std::nullopt, std::nullopt},
        {"unreadable message", 5, "hidden", FakeErrorMessageFails, 0, nullptr, false, "librovozi error", std::nullopt,
         std::nullopt, std::nullopt},
        {"non-ASCII message", 7, "\xe5\xa4\xb1\xe8\xb4\xa5", 0, 0, nullptr, false, QString::fromUtf8("失败"),
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const long before = FakeRovozi::Live();
        const LibRovoziException e =
            checked(FakeRovozi::NewError(c.type, c.message, c.flags, c.retryAfter, c.reason, c.permanent));
        EXPECT_EQ(e.message(), c.expectedMessage);
        EXPECT_EQ(e.ErrorType(), c.type);
        EXPECT_EQ(e.RetryAfterSeconds(), c.expectedRetry);
        EXPECT_EQ(e.RegistrationNotDeliverableReason(), c.expectedReason);
        EXPECT_EQ(e.RegistrationNotDeliverablePermanentFailure(), c.expectedPermanent);
        // The error, every secondary error and every string read from it are gone.
        EXPECT_EQ(FakeRovozi::Live(), before);
    }
}

TEST_F(Interop, TakeBufferOfNothingMakesNoFreeCall)
{
    std::uint8_t byte = 7;
    RovoziOwnedBuffer zeroLength{&byte, 0};
    EXPECT_TRUE(LibRovoziInterop::TakeBuffer(zeroLength).isEmpty());
    EXPECT_EQ(zeroLength.Base, &byte); // left as it was
    RovoziOwnedBuffer null{nullptr, 4};
    EXPECT_TRUE(LibRovoziInterop::TakeBuffer(null).isEmpty());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_buffer"), 0);
}

TEST_F(Interop, BorrowedBufferLendsInPlaceAndEmptyAsNull)
{
    const QByteArray empty;
    LibRovoziInterop::WithBorrowedBuffer(empty, [](RovoziBorrowedBuffer lent) {
        EXPECT_EQ(lent.Base, nullptr);
        EXPECT_EQ(lent.Length, 0u);
    });
    const QByteArray emptyNotNull("");
    EXPECT_EQ(RovoziBorrowedBuffer::From(emptyNotNull).Base, nullptr);
    const QByteArray bytes("abc");
    const int length = LibRovoziInterop::WithBorrowedBuffer(bytes, [&](RovoziBorrowedBuffer lent) {
        EXPECT_EQ(static_cast<const void *>(lent.Base), static_cast<const void *>(bytes.constData()));
        return static_cast<int>(lent.Length);
    });
    EXPECT_EQ(length, 3);
}

TEST_F(Interop, AddressesKeepNameAndDevice)
{
    for (const QString &name :
         {QString(), QString(""), QString("4f1d7a60-0000-4000-8000-00000000abcd"), QString("名")}) {
        SCOPED_TRACE(name.toStdString());
        // The stand-in refuses a null name, so an empty one must arrive as a one-byte C string.
        RovoziMutPointer address = LibRovoziInterop::NewAddress(name, 3);
        EXPECT_EQ(LibRovoziInterop::GetAddressName(RovoziConstPointer::From(address)),
                  name.isNull() ? QString("") : name);
        EXPECT_EQ(LibRovoziInterop::GetAddressDeviceId(RovoziConstPointer::From(address)), 3u);
        LibRovoziInterop::Check(LibRovoziNative::AddressDestroy(address));
    }
}

TEST_F(Interop, KeysRoundTripAndRejectionsRaise)
{
    const QByteArray privateBytes(32, '\x11');
    QByteArray publicBytes(33, '\x22');
    publicBytes[0] = '\x05';
    RovoziMutPointer privateKey = LibRovoziInterop::DeserializePrivateKey(privateBytes);
    RovoziMutPointer publicKey = LibRovoziInterop::DeserializePublicKey(publicBytes);
    EXPECT_EQ(LibRovoziInterop::SerializePrivateKey(RovoziConstPointer::From(privateKey)), privateBytes);
    EXPECT_EQ(LibRovoziInterop::SerializePublicKey(RovoziConstPointer::From(publicKey)), publicBytes);
    EXPECT_EQ(LibRovoziInterop::Sign(RovoziConstPointer::From(privateKey), QByteArray("message")).size(), 64);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyDestroy(privateKey));
    LibRovoziInterop::Check(LibRovoziNative::PublicKeyDestroy(publicKey));

    EXPECT_THROW(LibRovoziInterop::DeserializePublicKey(QByteArray(32, '\x22')), LibRovoziException);
    EXPECT_THROW(LibRovoziInterop::DeserializePrivateKey(QByteArray()), LibRovoziException);
}

TEST_F(Interop, MissingExportFailsOnlyItsOwnCalls)
{
    // An export of the table's shape that the stand-in will never have, whatever it gains.
    static constinit EntryPoint<RovoziError *(RovoziMutPointer *)> missing{"rovozi_not_exported_anywhere"};
    RovoziMutPointer handle{nullptr};
    try {
        missing(&handle);
        FAIL() << "an export the library lacks was called";
    } catch (const NativeLibraryException &e) {
        EXPECT_TRUE(e.message().contains("rovozi_not_exported_anywhere")) << e.message().toStdString();
    }
    RovoziMutPointer address = LibRovoziInterop::NewAddress("x", 1);
    LibRovoziInterop::Check(LibRovoziNative::AddressDestroy(address));
}

TEST(InteropTypes, EnvelopeAndCiphertextTypesMapOnlyTheRatchet)
{
    EXPECT_EQ(LibRovoziInterop::EnvelopeTypeToCiphertextType(1), 2u);
    EXPECT_EQ(LibRovoziInterop::CiphertextTypeToEnvelopeType(2), 1);
    for (int same : {3, 6, 7, 8, 0, 42}) {
        EXPECT_EQ(LibRovoziInterop::EnvelopeTypeToCiphertextType(same), static_cast<quint32>(same));
        EXPECT_EQ(LibRovoziInterop::CiphertextTypeToEnvelopeType(static_cast<quint32>(same)), same);
    }
}

TEST(InteropTypes, UuidNeedsSixteenBytes)
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(static_cast<char>(i * 17));
    EXPECT_EQ(RovoziUuid::FromBytes(bytes).ToArray(), bytes);
    for (int length : {15, 17, 0}) {
        try {
            RovoziUuid::FromBytes(QByteArray(length, 'u'));
            ADD_FAILURE() << length << " bytes were accepted";
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), "UUID must be 16 bytes.");
            EXPECT_EQ(e.paramName(), "data");
        }
    }
}
