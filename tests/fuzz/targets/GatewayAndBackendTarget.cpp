// What the workstation's services answer: the AI gateway's event stream (cut into pieces
// anywhere, as the network delivers it) and the backend's JSON (table rows, authentication answers).
#include "core/backend/BackendJson.h"
#include "core/backend/Models.h"
#include "core/net/EventStreamReader.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

namespace Models = Corvanti::SupabaseClient::Models;

void RunEventStream(QByteArrayView data)
{
    InputReader in(data);
    Core::Net::EventStreamReader reader;
    while (!in.atEnd()) {
        // The length byte is read before the piece it measures, giving 1 to 64 bytes: 0x03 asks
        // for four, and 0x40 wraps to one. Each turn uses up at least the length byte, so the loop
        // ends, and a length byte at the very end feeds an empty piece.
        const QByteArray piece = in.take(1 + in.byte() % 64);
        // Taken before Feed, because the piece that ends the stream may still return events that
        // stood ahead of the end.
        const bool wasDone = reader.Done();
        const QStringList events = reader.Feed(piece);
        // Nothing may come after the end of the stream.
        if (wasDone && !events.isEmpty())
            std::abort();
    }
}

QList<QByteArray> EventStreamSeeds()
{
    // 0x10 makes a first piece of 17 bytes, the 15 of the first event and two more, so the cut
    // falls inside the next line.
    return {QByteArray("\x10") + "data: {\"a\":1}\n\n" + QByteArray("\x08") + ": comment\r\ndata: x\\ny\r\n\r\n" +
                QByteArray("\x20") + "event: e\ndata: [DONE]\n\ndata: late\n\n",
            QByteArray("\x03") + "\xef\xbb\xbf"
                                 "data: \xe4\xb8\xad\n\n"};
}

namespace {

// Reads the JSON as a list of T and writes it back, so rows that were accepted also go through the
// writer. The text is dropped without being compared.
template <typename T>
void rowsAs(const Json::Value &json)
{
    RejectingCleanly([&] {
        const auto rows = Json::read<QList<T>>(json, Json::Formats::BackendRows);
        (void)Json::toText(rows, Json::Formats::BackendRows);
    });
}

} // namespace

void RunBackendJson(QByteArrayView data)
{
    InputReader in(data);
    const quint8 kind = in.byte();
    const QByteArray body = in.rest();
    RejectingCleanly([&] {
        // Parsed before the kind is looked at, so malformed text is refused alike for all eight
        // kinds.
        const Json::Value json = Json::parse(body);
        switch (kind % 8) {
        case 0:
            rowsAs<Models::UserProfilesModel>(json);
            break;
        case 1:
            rowsAs<Models::CustomerModel>(json);
            break;
        case 2:
            rowsAs<Models::QuickReplyModel>(json);
            break;
        case 3:
            rowsAs<Models::PromotionNoticeModel>(json);
            break;
        case 4:
            rowsAs<Models::ChatHistoryModel>(json);
            break;
        case 5:
            rowsAs<Models::AppVersionModel>(json);
            break;
        case 6:
            rowsAs<Models::TransRouteModel>(json);
            break;
        default:
            RejectingCleanly([&] {
                const auto session = Json::read<SupabaseClient::SessionAnswer>(json, Json::Formats::BackendAuth);
                // The user part is still unread JSON inside the session answer, so it takes a
                // second read, and only when the answer has one.
                if (session.user)
                    (void)Json::read<SupabaseClient::UserAnswer>(*session.user, Json::Formats::BackendAuth);
            });
            break;
        }
    });
}

QList<QByteArray> BackendJsonSeeds()
{
    // The kind goes in as a raw byte, not a digit: seed(5, ...) starts with 0x05, and 5 % 8 leads
    // to AppVersionModel.
    const auto seed = [](int kind, const char *json) { return QByteArray(1, char(kind)) + QByteArray(json); };
    return {
        seed(1, R"([{"id":7,"user_id":"7f0c1d8e-0000-4000-8000-000000000001","name":"n","email":null,)"
                R"("phone_number":"+86 139","created_at":"2026-01-02T03:04:05.678Z","is_share":true,)"
                R"("custom_tags":["a"],"remake_datas":[{"a":1}]}])"),
        seed(2, R"([{"id":1,"created_at":"2026-01-02T03:04:05Z","name":"hi","is_public":false,"type":2,)"
                R"("content":"c","image":null}])"),
        seed(5, R"([{"id":3,"Version":"1.2.3","IsPub":true,"CreatedTime":"2026-01-02T03:04:05"}])"),
        seed(7, R"({"access_token":"a","refresh_token":"r","token_type":"bearer","expires_in":3600.5,)"
                R"("user":{"id":"7f0c1d8e-0000-4000-8000-000000000001","email":"a@b.c"}})"),
    };
}

} // namespace Corvanti::Fuzz
