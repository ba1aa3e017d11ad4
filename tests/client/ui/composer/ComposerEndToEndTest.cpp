// The composer on the real facade: a quoted text and a file with its caption go from one instance
// to another over the local service stand-in and arrive in the peer's store as they were written.

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/ui/composer/ComposerFixture.h"

#include <QFile>

using Quelvan::Core::Models::ChatMessage;
using Quelvan::Testing::ComposerVm;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class ComposerBetweenTwoClients : public TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(QStringLiteral("+15550000081"), QStringLiteral("+15550000082"));
        Connect();
    }
    bool Until(const std::function<bool()> &condition) { return service.WaitFor(condition, std::chrono::seconds(20)); }
    std::optional<ChatMessage> Incoming(Quelvan::Testing::EndToEnd::FacadeInstance &on, const QString &peer,
                                        const std::function<bool(const ChatMessage &)> &match)
    {
        for (const auto &m : Testing::waitFor(on.store->GetMessagesAsync(peer, 100)))
            if (!m.IsOutgoing && match(m))
                return m;
        return std::nullopt;
    }
};

} // namespace

TEST_F(ComposerBetweenTwoClients, AQuotedTextAndAFileWithItsCaptionReachThePeersStore)
{
    // B writes first, so that A has a message to quote.
    const ChatMessage hello = Testing::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QStringLiteral("hi A")));
    std::optional<ChatMessage> helloOnA;
    ASSERT_TRUE(Until([&] {
        helloOnA = Incoming(*a, aciB, [&](const ChatMessage &m) { return m.SentAtMs == hello.SentAtMs; });
        return helloOnA.has_value();
    }));

    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    vm.SetComposerDelays(60000, 60000);
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};
    vm.setReplyTargetId(helloOnA->Id);
    vm.setComposeText(QStringLiteral("  quoting you  "));
    Testing::waitFor(vm.SendAsync(), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送"));

    const QString path = temp.file(QStringLiteral("notes.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the notes");
    }
    vm.setComposeText(QStringLiteral("  see the notes  "));
    Testing::waitFor(vm.SendPickedFileAsync(path, false), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送：notes.txt"));
    EXPECT_TRUE(vm.ComposeText().isEmpty());

    std::optional<ChatMessage> quoted, file;
    ASSERT_TRUE(Until([&] {
        quoted = Incoming(*b, aciA, [](const ChatMessage &m) { return m.Body == QStringLiteral("quoting you"); });
        file = Incoming(*b, aciA, [](const ChatMessage &m) { return !m.Attachments.isEmpty(); });
        return quoted && file;
    }));
    ASSERT_TRUE(quoted->Quote);
    EXPECT_EQ(quoted->Quote->SentAtMs, hello.SentAtMs);
    EXPECT_EQ(file->Body, QStringLiteral("see the notes"));
    ASSERT_EQ(file->Attachments.size(), 1);
    EXPECT_EQ(file->Attachments[0].FileName, QStringLiteral("notes.txt"));
}
