#pragma once
// The AI side panel: for the contact open in the selected account, the selected AI agent turns the
// typed text into a reply shown in chat bubbles and handed to the account's page input; it also
// switches AI translation for the contact, chooses the model and the agent, keeps the conversation
// per contact and offers voice input.

#include "core/service/OpenAiService.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTextBrowser;

namespace Corvanti::Controls {
class ElSwitch;
class ElTextBox;
} // namespace Corvanti::Controls
namespace Corvanti::Platform {
class IVoiceRecorder;
}
namespace Corvanti::ViewModel {
class BaseAppVM;
class LumeroVM;
class OpenAiChatVM;
} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class AppCenterView;
struct VoiceRecording;

class LumeroView : public QWidget {
    Q_OBJECT
public:
    // One section of an answer as shown: its label and its text so far.
    struct Section {
        QString label;
        QString text;
    };
    // An answer bubble: its sections (a plain block when none came) and what it hands over.
    struct Answer {
        QList<Section> sections;
        QString plain; // the whole raw answer when it held no section
        QString original;
        QString translation;
        bool done = false;
    };
    struct Bubble {
        bool own = false;
        QString text;                   // own text
        QString time;                   // of display
        std::shared_ptr<Answer> answer; // AI answer
        QString fill;                   // the avatar the answer was created with
    };

    // The view models come from the service container unless given.
    explicit LumeroView(QWidget *parent = nullptr, std::shared_ptr<ViewModel::LumeroVM> lumero = {},
                        std::shared_ptr<ViewModel::OpenAiChatVM> chat = {});
    ~LumeroView() override;

    AppCenterView *AppCenter() const { return m_AppCenter; }
    void setAppCenter(AppCenterView *center);
    ViewModel::BaseAppVM *CurrentAppVM() const { return m_CurrentAppVM; }
    QString EllipseFill() const { return m_EllipseFill; }
    bool IsLoading() const { return m_IsLoading; }
    ViewModel::LumeroVM *Lumero() const { return m_lumero.get(); }
    const QList<Bubble> &Bubbles() const { return m_bubbles; }

    // Sends the input text to the AI (the send button and Enter).
    void TransMsg(QObject *sender = nullptr, const QVariant &e = {});
    void DisplayMessages();

    // ---- voice input ----
    using RecorderFactory = std::function<std::unique_ptr<Platform::IVoiceRecorder>()>;
    void SetRecorderFactory(RecorderFactory factory) { m_recorderFactory = std::move(factory); }
    QCoro::Task<void> AudioMsg(QObject *sender = nullptr, const QVariant &e = {});
    void CancelAudioMsg(QObject *sender = nullptr, const QVariant &e = {});
    void StopAudio() { CancelAudioMsg(); }
    static double CalculateRms(const qint16 *samples, int count);
    static QByteArray CreateWav(const QByteArray &pcmData, int sampleRate);

signals:
    void PropertyChanged(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> NewMethod(std::shared_ptr<Answer> answer, QString text, QString prompts, QString agentName);
    void bindContact();
    void setCurrentAppVM(ViewModel::BaseAppVM *vm);
    void chooseModel(const QString &model);
    // The lists' choices and the conversation in the interface language of the moment.
    void retranslate();
    // Draws the whole conversation (a new contact, a new question).
    void render();
    // A streaming answer grows in its own block only, and the box scrolls only at section starts
    // and ends.
    void appendSection(const Answer *answer, int section);
    void appendText(const Answer *answer, const QString &text);
    void finishAnswer(const Answer *answer);
    void scrollToEnd();
    int bubbleOf(const Answer *answer) const;
    static QString liveMark(int index);
    static bool visibleAfter(const Answer &answer, int section);
    void onAnchor(const QUrl &url);
    void ShowVoicePopup(QWidget *audio);
    void setIsLoading(bool value);

    std::shared_ptr<ViewModel::LumeroVM> m_lumero;
    std::shared_ptr<ViewModel::OpenAiChatVM> m_chat;
    QPointer<AppCenterView> m_AppCenter;
    QMetaObject::Connection m_centerConnection;
    QPointer<ViewModel::BaseAppVM> m_CurrentAppVM;
    QString m_EllipseFill;
    bool m_IsLoading = false;
    QList<Bubble> m_bubbles;
    // Where each shown, still streaming answer goes on; the cursor moves with what is added.
    QHash<const Answer *, QTextCursor> m_live;
    bool m_syncing = false;

    QStackedLayout *m_layers = nullptr;
    QLabel *m_contact = nullptr;
    Controls::ElSwitch *m_switch = nullptr;
    QComboBox *m_model = nullptr;
    QComboBox *m_agent = nullptr;
    QTextBrowser *m_chatContent = nullptr;
    Controls::ElTextBox *m_msgInput = nullptr;
    QPushButton *m_audio = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_waiting = nullptr;
    QWidget *m_voicePopup = nullptr;
    RecorderFactory m_recorderFactory;
    std::shared_ptr<VoiceRecording> m_recording;
};

} // namespace Corvanti::View
