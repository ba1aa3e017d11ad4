#include "shell/assistant/ChatAnswer.h"
#include "core/i18n/T.h"

#include <utility>

namespace Corvanti::View {

QString FailedAnswerText(const QString &error)
{
    return Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("回答失败：")) +
           (error.isEmpty() ? Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("未知错误")) : error);
}

const QString AnswerLines::Fence = QStringLiteral("```");

bool AnswerLines::holds(const QString &piece) const
{
    const QChar lf = QLatin1Char('\n');
    // A fence whose line has not ended yet: its label may still be coming.
    const qsizetype fence = piece.lastIndexOf(Fence);
    if (fence >= 0 && !piece.mid(fence).contains(lf))
        return true;
    // Backquotes that may be the start of a fence.
    if (piece.endsWith(QLatin1Char('`')) && (piece.size() < 3 || (piece.size() > 3 && !piece.endsWith(Fence))))
        return true;
    // Once something is held, wait for the end of its line.
    return !m_pending.isEmpty() && !piece.contains(lf);
}

QStringList AnswerLines::cut(const QString &text)
{
    // At line feeds; a part holding fences is cut before each fence, so every fence starts a line.
    QStringList lines;
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        const QStringList pieces = part.split(Fence);
        lines << pieces[0];
        for (qsizetype i = 1; i < pieces.size(); ++i)
            lines << Fence + pieces[i];
    }
    return lines;
}

QStringList AnswerLines::Feed(const QString &piece)
{
    m_whole += piece;
    const bool held = holds(piece);
    m_pending += piece;
    if (held)
        return {};
    return cut(std::exchange(m_pending, {}));
}

QStringList AnswerLines::Finish()
{
    // Cut like any other text: a last piece may hold several lines before its closing fence.
    if (m_pending.isEmpty())
        return {};
    return cut(std::exchange(m_pending, {}));
}

AnswerStep AnswerBubble::ApplyLine(const QString &line)
{
    AnswerStep step;
    if (line.startsWith(AnswerLines::Fence)) {
        m_isCode = true;
        if (m_openCode >= 0) {
            // The closing fence; a label on it is not shown.
            m_isCode = false;
            m_openCode = -1;
            step.op = AnswerStep::Op::CloseCode;
            return step;
        }
        AnswerSection code;
        code.kind = AnswerSection::Kind::Code;
        code.label = line.mid(AnswerLines::Fence.size());
        code.lineFeedBefore = !m_sections.isEmpty();
        m_sections << code;
        m_openCode = int(m_sections.size()) - 1;
        m_openText = -1;
        step.op = AnswerStep::Op::OpenCode;
        step.text = code.label;
        step.lineFeed = code.lineFeedBefore;
        return step;
    }
    if (m_isCode && m_openCode >= 0) {
        m_sections[m_openCode].text += line;
        step.op = AnswerStep::Op::AppendCode;
        step.text = line;
        return step;
    }
    step.op = AnswerStep::Op::AppendText;
    // An empty line shows nothing, so it opens no section.
    if (line.isEmpty() && m_openText < 0)
        return step;
    if (m_openText < 0) {
        m_sections << AnswerSection{};
        m_openText = int(m_sections.size()) - 1;
        step.newSection = true;
    }
    m_sections[m_openText].text += line;
    step.text = line;
    return step;
}

void AnswerBubble::Reset()
{
    m_openCode = -1;
    m_openText = -1;
    m_isCode = false;
}

} // namespace Corvanti::View
