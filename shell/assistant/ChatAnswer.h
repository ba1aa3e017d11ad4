#pragma once
// How a streamed AI answer becomes the sections of its bubble, without widgets: AnswerLines holds
// pieces back until a fence or line is complete and cuts the rest into lines; AnswerBubble turns
// each line into a step on the bubble's text and code sections. The chat page mirrors the steps
// in its widgets.

#include <QList>
#include <QString>
#include <QStringList>

namespace Corvanti::View {

// What an answer bubble shows when the answer failed: the error, where the answer would be.
QString FailedAnswerText(const QString &error);

class AnswerLines {
public:
    static const QString Fence;

    // The lines this piece makes ready to apply, in order (none while it is held back).
    QStringList Feed(const QString &piece);
    // The held-back rest once the answer has ended.
    QStringList Finish();
    // Every piece so far, as received.
    QString Whole() const { return m_whole; }

private:
    bool holds(const QString &piece) const;
    static QStringList cut(const QString &text);

    QString m_whole;
    QString m_pending;
};

struct AnswerSection {
    enum class Kind { Text, Code };
    Kind kind = Kind::Text;
    QString label; // of a code section
    QString text;
    bool lineFeedBefore = false; // a code section opened after earlier content
    bool operator==(const AnswerSection &) const = default;
};

struct AnswerStep {
    enum class Op { AppendText, OpenCode, CloseCode, AppendCode };
    Op op = Op::AppendText;
    QString text;            // appended, or the label of an opened code section
    bool newSection = false; // AppendText: a new text section was started for it
    bool lineFeed = false;   // OpenCode: a line feed goes before the header
};

class AnswerBubble {
public:
    AnswerStep ApplyLine(const QString &line);

    const QList<AnswerSection> &Sections() const { return m_sections; }
    bool IsCode() const { return m_isCode; }
    bool HasOpenCode() const { return m_openCode >= 0; }
    bool HasOpenText() const { return m_openText >= 0; }
    // A new answer: no open section (the sections shown so far stay).
    void Reset();

private:
    QList<AnswerSection> m_sections;
    int m_openCode = -1;
    int m_openText = -1;
    bool m_isCode = false;
};

} // namespace Corvanti::View
