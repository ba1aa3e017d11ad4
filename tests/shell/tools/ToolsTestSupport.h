#pragma once
// A customer service that keeps its rows in memory and records every call in order, with optional
// delays per write so that writes can be made to finish out of order.

#include "core/backend/Services.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/tools/CustomerCenterVM.h"
#include "shell/tools/Prompts.h"
#include "tests/support/TaskWait.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace Corvanti::Testing {

using SupabaseClient::Models::CustomerModel;
using SupabaseClient::Models::GroupModel;
using SupabaseClient::Models::UserSubCountModel;

inline const QString kOwner = QStringLiteral("7d3c0a51-3c1e-4b8e-8f0e-2a6b9d4c1e20");

class FakeCustomerService : public SupabaseClient::Service::ICusTomerService {
public:
    QStringList calls;
    QList<CustomerModel> rows;    // the "table"
    QList<CustomerModel> updates; // every UpdateCus, in the order it was sent
    QList<CustomerModel> inserted;
    QList<GroupModel> groups, users, subGroups, subUsers;
    QList<UserSubCountModel> perSub;
    QList<int> writeDelaysMs; // delay of the n-th UpdateCus; missing ones answer at once
    bool updateAnswer = true;
    bool deleteAnswer = true;
    int count = 0;
    int lookupDelayMs = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    struct ListCall {
        CustomerModel filter;
        int kind;
        QString user;
        int from, to;
    };
    QList<ListCall> listCalls;

    QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name) override
    {
        calls << QStringLiteral("GetCustomerModelByName(%1)").arg(name);
        for (const CustomerModel &r : rows)
            if (r.Name == name)
                co_return r;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name, QString application) override
    {
        calls << QStringLiteral("GetCustomerModelByName(%1,%2)").arg(name, application);
        if (lookupDelayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(lookupDelayMs);
            co_await timer;
        }
        for (const CustomerModel &r : rows)
            if (r.Name == name && r.application == application)
                co_return r;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QList<CustomerModel>>> GetCustomerList(CustomerModel filter, int kind, QString user,
                                                                     int from, int to) override
    {
        calls << QStringLiteral("GetCustomerList(%1,%2,%3,%4)").arg(kind).arg(user).arg(from).arg(to);
        listCalls.append({filter, kind, user, from, to});
        if (kind < 0 || kind > 2)
            co_return std::nullopt;
        co_return rows.mid(from, to - from + 1);
    }
    QCoro::Task<int> GetCustomerCount(CustomerModel, int kind, QString user) override
    {
        calls << QStringLiteral("GetCustomerCount(%1,%2)").arg(kind).arg(user);
        co_return count;
    }
    QCoro::Task<std::optional<QList<CustomerModel>>> serachCusTomerList(CustomerModel, int, QString) override
    {
        calls << QStringLiteral("serachCusTomerList");
        co_return rows;
    }
    QCoro::Task<std::optional<CustomerModel>> Insert(CustomerModel m) override
    {
        calls << QStringLiteral("Insert(%1)").arg(m.Name.value_or(QString()));
        m.Id = 1000 + int(inserted.size());
        m.UserId = kOwner;
        inserted.append(m);
        rows.append(m);
        co_return m;
    }
    void Update(CustomerModel m) override
    {
        calls << QStringLiteral("Update(%1)").arg(m.Id);
        ADD_FAILURE() << "whole-record writes must be awaited";
    }
    QCoro::Task<bool> DeleteCus(int id) override
    {
        calls << QStringLiteral("DeleteCus(%1)").arg(id);
        co_return deleteAnswer;
    }
    QCoro::Task<bool> UpdateCus(CustomerModel m) override
    {
        calls << QStringLiteral("UpdateCus(%1)").arg(m.Id);
        const int n = int(updates.size());
        updates.append(m);
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (n < writeDelaysMs.size() && writeDelaysMs[n] > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(writeDelaysMs[n]);
            co_await timer;
        }
        --inFlight;
        for (CustomerModel &r : rows)
            if (r.Id == m.Id)
                r = m; // the stored row is the one whose write finished last
        co_return updateAnswer;
    }
    QCoro::Task<QList<GroupModel>> selectgroup(QString p, QString u) override
    {
        calls << QStringLiteral("application1(%1,%2)").arg(p, u);
        co_return groups;
    }
    QCoro::Task<QList<GroupModel>> selectUser(QString p, QString u) override
    {
        calls << QStringLiteral("user5(%1,%2)").arg(p, u);
        co_return users;
    }
    QCoro::Task<QList<GroupModel>> selectgroupsub(QString p, QString u) override
    {
        calls << QStringLiteral("application_sub2(%1,%2)").arg(p, u);
        co_return subGroups;
    }
    QCoro::Task<QList<GroupModel>> selectUsersub(QString p, QString u) override
    {
        calls << QStringLiteral("user_sub1(%1,%2)").arg(p, u);
        co_return subUsers;
    }
    QCoro::Task<QList<UserSubCountModel>> selectUsersubCustomerCount(QString p, QString u) override
    {
        calls << QStringLiteral("usersubcount(%1,%2)").arg(p, u);
        co_return perSub;
    }
};

inline CustomerModel customer(int id, const QString &name, const QString &phone = QStringLiteral("13800000000"))
{
    CustomerModel m;
    m.Id = id;
    m.Name = name;
    m.PhoneNumber = phone;
    m.UserId = kOwner;
    m.application = QStringLiteral("WhatsApp");
    return m;
}

inline GroupModel groupRow(const QString &app, int count, int hour = 0, int day = 0)
{
    GroupModel g;
    g.application = app;
    g.customer_count = count;
    g.hour_of_day = hour;
    g.day_of_week = day;
    return g;
}

// Signs the owner in for the view models built in a test, and answers and records message boxes.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Utils::CurrentUserUtil::Instance().CurrentUser = {};
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = kOwner;
        service = std::make_shared<FakeCustomerService>();
        Tools::Prompts::SetHandlers(
            [this](const QString &text, const QString &caption) {
                questions << caption + QLatin1Char('|') + text;
                return answerOk;
            },
            [this](const QString &text) { notices << text; });
    }
    void TearDown() override
    {
        Tools::Prompts::SetHandlers({}, {});
        Tools::CustomerCenterVM::SetClock({});
        Tools::CustomerCenterVM::SetColourSeed(std::nullopt);
        Core::Utils::CurrentUserUtil::Instance().CurrentUser = {};
    }

    std::shared_ptr<FakeCustomerService> service;
    QStringList questions;
    QStringList notices;
    bool answerOk = true;
};

} // namespace Corvanti::Testing
