/*
 * Holds the sidecar schema to its agreed shape: the first test walks the generated descriptors for
 * names, counts, methods and enum numbers, and the other two check bytes. Plain scalars at their
 * default are not written, while an event payload is written once chosen. Unlisted enum numbers
 * and unnamed fields survive a parse and a write. A change to the schema has to be matched here,
 * even a purely additive one such as a new message, because the counts are exact.
 */
#include "WireHex.h"

#include "rovozi_sidecar.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quelvan::Schema::Testing;
namespace v1 = rovozi::sidecar::v1;

TEST(SidecarContract, DescriptorShape)
{
    // Any message leads to the descriptor of its whole file, through which the service and enums
    // are reached.
    const auto *file = v1::SidecarEvent::descriptor()->file();
    EXPECT_EQ(file->name(), "rovozi_sidecar.proto");
    EXPECT_EQ(file->package(), "rovozi.sidecar.v1");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    // The schema imports nothing, not even the well-known types.
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->enum_type_count(), 2);
    // Only top-level messages are counted, so a nested one would not change this number.
    EXPECT_EQ(file->message_type_count(), 22);
    ASSERT_EQ(file->service_count(), 1);

    const auto *service = file->service(0);
    EXPECT_EQ(service->full_name(), "rovozi.sidecar.v1.RovoziSidecar");

    struct Method {
        const char *name;
        const char *request;
        const char *response;
    };
    // Rows stand in the order the methods are declared, since the loop pairs them by index.
    const std::vector<Method> expected = {
        {"Health", "HealthRequest", "HealthResponse"},
        {"GetAccountStatus", "GetAccountStatusRequest", "GetAccountStatusResponse"},
        {"StartProvisioning", "StartProvisioningRequest", "StartProvisioningResponse"},
        {"CancelProvisioning", "CancelProvisioningRequest", "CancelProvisioningResponse"},
        {"ListConversations", "ListConversationsRequest", "ListConversationsResponse"},
        {"GetMessages", "GetMessagesRequest", "GetMessagesResponse"},
        {"SendTextMessage", "SendTextMessageRequest", "SendTextMessageResponse"},
        {"SubscribeEvents", "SubscribeEventsRequest", "SidecarEvent"},
    };
    // A differing count has to stop the test here, or the loop could index past the end of
    // expected.
    ASSERT_EQ(service->method_count(), static_cast<int>(expected.size()));
    for (int i = 0; i < service->method_count(); ++i) {
        const auto *method = service->method(i);
        SCOPED_TRACE(method->name());
        EXPECT_EQ(method->name(), expected[i].name);
        // This is the path gRPC uses to route a call, so renaming the package, service or method
        // breaks peers built with the old name.
        const std::string path = "/" + service->full_name() + "/" + method->name();
        EXPECT_EQ(path, std::string("/rovozi.sidecar.v1.RovoziSidecar/") + expected[i].name);
        EXPECT_EQ(method->input_type()->name(), expected[i].request);
        EXPECT_EQ(method->output_type()->name(), expected[i].response);
        EXPECT_FALSE(method->client_streaming());
        // SubscribeEvents is the one method that streams; its response type is the event itself
        // rather than a wrapper.
        EXPECT_EQ(method->server_streaming(), method->name() == "SubscribeEvents");
    }

    // Enumerations mirror the record enumerations number for number.
    EXPECT_EQ(v1::MessageStatus_Name(v1::MESSAGE_STATUS_FAILED), "MESSAGE_STATUS_FAILED");
    EXPECT_EQ(static_cast<int>(v1::MESSAGE_STATUS_FAILED), 5);
    EXPECT_EQ(static_cast<int>(v1::PROVISIONING_PROGRESS_KIND_TIMEOUT), 5);
    // Indexes follow declaration order, so swapping the two enums in the schema fails here
    // although the wire form stays the same.
    EXPECT_EQ(file->enum_type(0)->name(), "MessageStatus");
    EXPECT_EQ(file->enum_type(1)->name(), "ProvisioningProgressKind");
}

TEST(SidecarContract, WireForms)
{
    v1::ListConversationsRequest list;
    list.set_limit(-1);
    // A negative int32 is sign-extended to 64 bits before encoding, so -1 takes ten bytes.
    EXPECT_EQ(hexOf(list), "08 FF FF FF FF FF FF FF FF FF 01");
    EXPECT_EQ(parseHex<v1::ListConversationsRequest>(hexOf(list)).limit(), -1);

    // Defaults write nothing, and nothing parses to defaults.
    EXPECT_EQ(hexOf(v1::Conversation{}), "");
    EXPECT_EQ(hexOf(v1::Message{}), "");
    EXPECT_EQ(hexOf(v1::AccountStatus{}), "");
    EXPECT_TRUE(sameMessage(parseHex<v1::Message>(""), v1::Message{}));

    // A status outside the enumeration keeps its number.
    const auto message = parseHex<v1::Message>("0A 01 6D 38 01 40 09");
    // Tag 40 is field 8 (8 << 3 | 0), and its value 9 lies outside the listed statuses.
    EXPECT_EQ(static_cast<int>(message.status()), 9);
    EXPECT_TRUE(message.is_outgoing());
    EXPECT_EQ(hexOf(message), "0A 01 6D 38 01 40 09");

    // Fields the schema does not name are kept by an empty request.
    EXPECT_EQ(hexOf(parseHex<v1::HealthRequest>("08 01")), "08 01");

    v1::GetMessagesRequest messages;
    messages.set_conversation_id("c");
    messages.set_limit(50);
    EXPECT_EQ(hexOf(messages), "0A 01 63 10 32");
}

TEST(SidecarContract, EventPayloadOneof)
{
    v1::SidecarEvent event;
    EXPECT_EQ(event.payload_case(), v1::SidecarEvent::PAYLOAD_NOT_SET);
    EXPECT_EQ(hexOf(event), "");

    event.mutable_error()->set_code("PROVISIONING_FAILED");
    // The case value equals the field number of the chosen member, so error is field 5.
    EXPECT_EQ(event.payload_case(), 5);
    // Choosing another payload discards the error and its code.
    event.mutable_account_status_changed()->set_is_registered(true);
    EXPECT_EQ(event.payload_case(), v1::SidecarEvent::kAccountStatusChanged);
    EXPECT_FALSE(event.has_error());
    EXPECT_EQ(hexOf(event), "1A 02 08 01");

    // Different members: the last one stays.
    const auto last = parseHex<v1::SidecarEvent>("2A 00 0A 00");
    // Both payloads are empty, yet the later one still counts as chosen, with case 1.
    EXPECT_EQ(last.payload_case(), 1);
    EXPECT_EQ(hexOf(last), "0A 00");

    // The same member twice merges into one value.
    const auto merged = parseHex<v1::SidecarEvent>("0A 03 0A 01 61 0A 03 22 01 62");
    ASSERT_EQ(merged.payload_case(), v1::SidecarEvent::kReceivedMessage);
    // The first occurrence holds only the id and the second only the body; both survive because
    // the oneof member did not change in between.
    EXPECT_EQ(merged.received_message().id(), "a");
    EXPECT_EQ(merged.received_message().body(), "b");

    const auto progress = parseHex<v1::SidecarEvent>("22 0A 08 01 1A 06 0A 04 72 3A 2F 2F");
    ASSERT_EQ(progress.payload_case(), v1::SidecarEvent::kProvisioningProgress);
    EXPECT_EQ(progress.provisioning_progress().kind(), v1::PROVISIONING_PROGRESS_KIND_QR_READY);
    // The payload is 10 bytes (0A): the kind takes 2, and the qr message 2 for its tag and length
    // plus 6 of content.
    EXPECT_EQ(progress.provisioning_progress().qr().url(), "r://");
    EXPECT_TRUE(progress.provisioning_progress().qr().qr_png().empty());

    v1::SidecarEvent bad;
    // The length promises 5 bytes but only 2 follow.
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("0A 05 0A 01")));
}
