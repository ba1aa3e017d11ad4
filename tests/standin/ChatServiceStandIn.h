#pragma once
// A local chat service for every family of hosted pages, on 127.0.0.1: for each service the page
// of a small web client laid out as that service's own is, so the service's page scripts work on
// it unchanged. A conversation list with a few contacts, a simulated customer who writes in a
// foreign language (English, Spanish and Japanese by turns) now and then and answers each message
// the user sends, a history kept in the page's own storage, so it survives a reload and belongs to
// the account's profile, and a service worker for its assets. The workstation reaches it through
// CORVANTI_SERVICE_BASE_URL (the service's host is the first path segment below it). For
// development and tests only.

#include "tests/support/LocalHttpServer.h"

#include <QString>

#include <chrono>

namespace Corvanti::Testing {

class ChatServiceStandIn {
public:
    struct Timing {
        // Between two messages the customer writes unasked (a random time in this range).
        std::chrono::milliseconds customerMin{20000};
        std::chrono::milliseconds customerMax{40000};
        // Before the customer answers a message of the user.
        std::chrono::milliseconds replyMin{2000};
        std::chrono::milliseconds replyMax{5000};
    };

    ChatServiceStandIn(); // the customer's own pace
    explicit ChatServiceStandIn(Timing timing);
    ~ChatServiceStandIn();

    void start();
    // The value of CORVANTI_SERVICE_BASE_URL that points the pages here.
    QString baseUrl() const { return m_server.origin(); }
    quint16 port() const { return m_server.port(); }
    LocalHttpServer &server() { return m_server; }

    // The page family (the name of the page scripts' pair) served at a path; empty for none.
    static QString FamilyOf(const QByteArray &path);

private:
    HttpResponse answer(const HttpRequest &request) const;

    Timing m_timing;
    LocalHttpServer m_server;
};

} // namespace Corvanti::Testing
