/*
 * Gives tests two facades, a and b, on one local service, each with its own data folder. Register
 * starts the service, creates both accounts with a short-lived client and then builds the facades
 * over the same folders. Connect comes after it, brings both online and fills in the ACIs.
 * TearDown disposes whichever facades were built.
 */
#pragma once
// Two client instances (FacadeInstance.h) talking through the local service stand-in.

#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Testing::EndToEnd {

class TwoFacadesTest : public Corvanti::Testing::TempDataDirTest {
protected:
    // Declared before the facades, so it is destroyed after them.
    Corvanti::Testing::RovoziServiceStandIn service;
    std::unique_ptr<FacadeInstance> a, b;
    // Empty until Connect runs; a test that connects only one side has to fill them itself.
    QString aciA, aciB;
    // Changes each side's parts before its facade is made ('a' or 'b').
    std::function<void(char side, Quelvan::Client::RovoziClientOrchestrator::Parts &)> adjustParts;

    // Registers both numbers, uploads their keys and builds the two facades (not yet connected).
    void Register(const QString &numberA, const QString &numberB)
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        for (const auto &[folder, number] :
             {std::pair{QStringLiteral("a"), numberA}, std::pair{QStringLiteral("b"), numberB}}) {
            ::EndToEnd::TestClient registering(temp.file(folder), base);
            const QString n = number;
            Corvanti::Testing::waitFor(
                registering.RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
            Corvanti::Testing::waitFor(registering.UploadKeysAsync());
            // The registering client is closed before the facade opens the same folder, so the two
            // never hold it at once.
            Corvanti::Testing::waitFor(registering.CloseAsync());
        }
        const auto adjust = [this](char side) {
            return [this, side](Quelvan::Client::RovoziClientOrchestrator::Parts &parts) {
                // Looked up when the facade calls back, and an unset function leaves the parts as
                // they are.
                if (adjustParts)
                    adjustParts(side, parts);
            };
        };
        a = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("a")), base, adjust('a'));
        b = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("b")), base, adjust('b'));
    }
    void Connect()
    {
        Corvanti::Testing::waitFor(a->client->ConnectAsync());
        Corvanti::Testing::waitFor(b->client->ConnectAsync());
        aciA = a->Aci();
        aciB = b->Aci();
        // Waits until the service itself counts both sockets as open.
        ASSERT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 2; }));
    }
    void TearDown() override
    {
        // Either pointer is null if the test ended before Register built that facade.
        for (auto *instance : {a.get(), b.get()})
            if (instance)
                Corvanti::Testing::waitFor(instance->client->DisposeAsync());
    }
};

} // namespace Quelvan::Testing::EndToEnd
