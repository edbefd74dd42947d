// The services the deliveries reach in the running program.

#include "PLResultDelivery.h"

#include "GoogleAPI.h"
#include "LinkScanAnalyze.h"
#include "LinkSendKeys.h"
#include "LinkTrainer.h"
#include "PLConsts.h"
#include "PLFrameImageCollector.h"
#include "PLSettings.h"
#include "PLSpeechU.h"
#include "PLSpellComponents.h"
#include "PLTweet.h"
#include "PLUtilFunctions.h"
#include "PLWrapThesaurus.h"
#include "focus/FocusWindow.h"
#include "keyinput/KeyInput.h"
#include "processes/Processes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pl::app {

// The picture goes out twice in one mime object. It is stored as the BMP bytes of its own format
// and palette under "image/bmp", and as an image for programs that read other formats. setMimeData
// hands the object to the clipboard, which owns it from then on.
void PutBitmapOnClipboard(const TBitmap& picture)
{
    const std::vector<std::uint8_t> bytes = picture.SaveToBytes();
    auto* data = new QMimeData;
    data->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size())));
    data->setImageData(ImageFromBitmap(picture));
    QGuiApplication::clipboard()->setMimeData(data);
}

namespace {

// Each override forwards to the program's own routines. c_ is a copy of the components, but its
// Thesaurus member is a reference, so freeing or replacing the thesaurus here also changes the
// main window's pointer.
class TProgramDeliveryServices : public TDeliveryServices {
public:
    explicit TProgramDeliveryServices(TDeliveryComponents components) : c_(components) {}

    void SendTextToApplication(const std::u16string& text) override { app::SendTextToApplication(text); }
    // Ctrl+V with the key that gives "v" in the current layout.
    void SimulatePaste() override { platform::PressPasteChord(); }
    void PutPictureOnClipboard(const TBitmap& picture) override { PutBitmapOnClipboard(picture); }
    TFocusToken FocusWindow() override { return platform::CurrentFocusWindow(); }
    void RestoreFocus(TFocusToken window) override { platform::RestoreFocusWindow(window); }

    void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                       std::u16string& error) override
    {
        app::TranslateText(text, langpair, result, error);
    }
    std::string PostStatus(const std::u16string& text) override
    {
        std::string result;
        // The account is read from the settings on each post, and the service's answer string is
        // returned as it is.
        app::PostStatus(Settings().GetUser1(), Settings().GetPass1(), text, result);
        return result;
    }

    bool OpenURL(const std::string& address) override { return OpenURLInBrowser(address); }
    bool OpenMailLink(const std::string& link) override { return pl::OpenMailLink(link); }
    // The first item is looked up on PATH, and the rest become the program's arguments. An empty
    // command, a program not found and an exception while starting all answer false.
    bool StartProgram(const std::vector<std::string>& command) override
    {
        if (command.empty())
            return false;
        const std::filesystem::path program = FindProgramOnPath(command.front());
        if (program.empty())
            return false;
        try {
            platform::startProgram(program, std::vector<std::string>(command.begin() + 1, command.end()));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    int CountMisspellings(const std::u16string& text) override
    {
        return c_.Spell.CountMisspellings(QString::fromStdU16String(text));
    }
    std::u16string RunSpellDialog(const std::u16string& text, std::uint8_t uiLanguage, QWidget* owner) override
    {
        // The end-of-check message setting is saved, turned off for the dialog and put back on
        // both the normal and the throwing path. On the throwing path the exception is then passed
        // on.
        const bool message = c_.Spell.EndOfCheckMessage();
        c_.Spell.SetEndOfCheckMessage(false);
        c_.Spell.SetUILanguage(uiLanguage);
        QString checked = QString::fromStdU16String(text);
        try {
            wrapper_.RunSpellDialog(c_.Spell, checked, owner);
        } catch (...) {
            c_.Spell.SetEndOfCheckMessage(message);
            throw;
        }
        c_.Spell.SetEndOfCheckMessage(message);
        return checked.toStdU16String();
    }
    std::u16string RunThesaurusDialog(const std::u16string& text, QWidget* owner) override
    {
        // A thesaurus freed after an earlier look-up is made again for the current scan language
        // before the dialog runs.
        if (!c_.Thesaurus)
            RecreateThesaurus(Settings().GetLanguage());
        return wrapper_.RunThesaurusDialog(*c_.Thesaurus, QString::fromStdU16String(text), owner).toStdU16String();
    }
    void FreeThesaurus() override
    {
        // Nulling the shared pointer is what makes ThesaurusExists answer false afterwards.
        delete c_.Thesaurus;
        c_.Thesaurus = nullptr;
    }
    bool ThesaurusExists() override { return c_.Thesaurus != nullptr; }
    std::u16string SpellingUnavailable(int languageRow) override
    {
        return TPLSpellChecker::MissingDictionaryNotice(languageRow);
    }
    std::u16string ThesaurusUnavailable(int languageRow) override { return TPLThesaurus::MissingNotice(languageRow); }
    void RecreateThesaurus(int languageRow) override
    {
        // The new thesaurus is fully set up, with the spell checker as its stem source, before the
        // old one is freed. release then leaves ownership with the shared pointer and the parent
        // object.
        auto thesaurus = std::make_unique<TPLThesaurus>(platform::spell::HunspellBackend(), c_.ThesaurusParent);
        thesaurus->setObjectName("Thesaurus3");
        thesaurus->SetLanguage(languageRow);
        thesaurus->SetUILanguage(LanguageDefinition(languageRow).ThesaurusUILanguage);
        thesaurus->SetStemSource(&c_.Spell);
        FreeThesaurus();
        c_.Thesaurus = thesaurus.release();
    }

    bool IsAnalyzerAvailable() override { return app::IsAnalyzerAvailable(); }
    std::uint8_t AnalyzeSwipe() override { return ParseAnalyzerResult(analyzer::Run()); }
    std::string WriteWarningFile(const std::string& workingDirectory, const std::u16string& message) override
    {
        return app::WriteWarningFile(workingDirectory, message);
    }
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        // A fresh player is made for each warning and given the correction's row code before it
        // runs on the file.
        TTrainerInvoker player;
        player.code = code;
        return player.RunTutorialPlayer(file);
    }

    void Speak(const std::u16string& text) override
    {
        // Nothing is spoken when no speech callback was given or when it answers null at this
        // moment.
        if (TPL1Speech* speech = c_.Speech ? c_.Speech() : nullptr)
            speech->Speak(QString::fromStdU16String(text));
    }

private:
    TDeliveryComponents c_;
    TThesaurusWrapper wrapper_;
};

} // namespace

std::unique_ptr<TDeliveryServices> MakeDeliveryServices(TDeliveryComponents components)
{
    // The components are copied into the services, so the objects they refer to must outlive the
    // returned object.
    return std::make_unique<TProgramDeliveryServices>(components);
}

} // namespace pl::app
