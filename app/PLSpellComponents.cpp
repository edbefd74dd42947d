/*
 * Wraps the spell checker and thesaurus for the main window. Language rows are tested against the
 * spell table before any file is opened, and Opened turns failed opens into false.
 * CheckInteractive builds a TSpellCheckSession, shows TSpellDialog only when the session found a
 * misspelling, and returns the session's text. LookUp does the same with a TThesaurusSession and a
 * TThesDialog.
 */
#include "PLSpellComponents.h"

#include "PLConsts.h"
#include "PLSpellDialogs.h"
#include "PLUtilFunctions.h"
#include "unicode/Unicode.h"

#include <QMessageBox>

#include <algorithm>

namespace pl::app {

namespace spell = platform::spell;

namespace {

// The text of the end-of-check box.
const char* const SpellCheckComplete = "The spelling check is complete.";

// Files that cannot be read leave the component as it was.
template <class F>
bool Opened(F open)
{
    // Only SpellError is turned into false; any other exception passes to the caller.
    try {
        open();
        return true;
    } catch (const spell::SpellError&) {
        return false;
    }
}

// "There is no <what> for <language>." or "The <what> for <language> is not
// installed: install the package <package>."
std::u16string MissingFilesNotice(int row, const char* what, const char* package)
{
    // A row outside the language table is named by its number, as "99" for row 99.
    const std::string language = row >= 0 && row < static_cast<int>(TLanguageDefinition.size())
                                     ? TLanguageDefinition[static_cast<std::size_t>(row)].DisplayName
                                     : std::to_string(row);
    // A null or empty package gives the "There is no" form, as for rows outside the spell table.
    const std::string text = package && *package
                                 ? Format("The %s for %s is not installed: install the package %s.", {what, language, package})
                                 : Format("There is no %s for %s.", {what, language});
    return platform::Utf8ToUtf16(text);
}

} // namespace

TPLSpellChecker::TPLSpellChecker(std::shared_ptr<spell::SpellBackend> backend,
                                 const std::filesystem::path& personalWordList, QObject* parent)
    : QObject(parent), checker_(std::move(backend), personalWordList)
{
    setObjectName("AddictSpell3");
}

bool TPLSpellChecker::OffersDictionary(int row)
{
    // The range test comes first, so DictionaryOfRow is never asked about a row outside the table.
    return row >= 0 && row < spell::LanguageRowCount && spell::DictionaryOfRow(row).has_value();
}

std::u16string TPLSpellChecker::MissingDictionaryNotice(int row)
{
    if (OffersDictionary(row))
        return {};
    const bool inTable = row >= 0 && row < spell::LanguageRowCount;
    // Rows outside the spell table have no package, so their notice says there is none.
    return MissingFilesNotice(row, "spelling dictionary", inTable ? spell::RowFiles(row).DictionaryPackage : "");
}

bool TPLSpellChecker::SetMainDictionary(int row)
{
    if (!OffersDictionary(row))
        return false;
    // The optional holds a value because OffersDictionary has just checked it.
    return SetMainDictionary(*spell::DictionaryOfRow(row));
}

bool TPLSpellChecker::AddMainDictionary(int row)
{
    if (!OffersDictionary(row))
        return false;
    return AddMainDictionary(*spell::DictionaryOfRow(row));
}

bool TPLSpellChecker::SetMainDictionary(const spell::DictionaryFiles& files)
{
    return Opened([&] { checker_.SetMainDictionary(files); });
}

bool TPLSpellChecker::AddMainDictionary(const spell::DictionaryFiles& files)
{
    // A dictionary whose name is already loaded answers true without being opened again.
    const auto names = checker_.DictionaryNames();
    if (std::find(names.begin(), names.end(), files.Name) != names.end())
        return true;
    return Opened([&] { checker_.AddDictionary(files); });
}

QStringList TPLSpellChecker::MainDictionaries() const
{
    QStringList names;
    for (const std::string& name : checker_.DictionaryNames())
        names << QString::fromStdString(name);
    return names;
}

int TPLSpellChecker::CountMisspellings(const QString& text) const
{
    return static_cast<int>(checker_.CountMisspellings(text.toStdString()));
}

QString TPLSpellChecker::CheckInteractive(const QString& text, QWidget* parent)
{
    // The session finds the first misspelling as it is made; with none, no dialog is shown and the
    // check counts as finished.
    TSpellCheckSession session(checker_, text);
    bool finished = true;
    if (!session.Done()) {
        TSpellDialog dialog(session, parent);
        finished = dialog.exec() == QDialog::Accepted;
    }
    // A cancelled dialog shows no end-of-check box; a presenter, when set, replaces the message
    // box.
    if (finished && endOfCheckMessage_) {
        if (presenter_)
            presenter_(SpellCheckComplete);
        else
            QMessageBox::information(parent, "Spelling", SpellCheckComplete);
    }
    return session.Text();
}

void TPLSpellChecker::Setup(QWidget* parent)
{
    TSpellSetupDialog dialog(checker_, parent);
    dialog.exec();
}

// ---------------------------------------------------------------------------

TPLThesaurus::TPLThesaurus(std::shared_ptr<spell::SpellBackend> backend, QObject* parent)
    : QObject(parent), thesaurus_(std::move(backend))
{
    setObjectName("Thesaurus3");
}

bool TPLThesaurus::Offered(int row)
{
    return row >= 0 && row < spell::LanguageRowCount && spell::ThesaurusOfRow(row).has_value();
}

std::u16string TPLThesaurus::MissingNotice(int row)
{
    if (Offered(row))
        return {};
    const bool inTable = row >= 0 && row < spell::LanguageRowCount;
    return MissingFilesNotice(row, "thesaurus", inTable ? spell::RowFiles(row).ThesaurusPackage : "");
}

bool TPLThesaurus::SetLanguage(int row)
{
    if (!Offered(row)) {
        // Closing here leaves no thesaurus of an earlier language open for a row that has none.
        thesaurus_.Close();
        return false;
    }
    return Open(*spell::ThesaurusOfRow(row));
}

bool TPLThesaurus::Open(const spell::ThesaurusFiles& files)
{
    return Opened([&] { thesaurus_.Open(files); });
}

QString TPLThesaurus::LookUp(const QString& word, QWidget* parent)
{
    // Without a stem source the session is handed null for the stems.
    TThesaurusSession session(thesaurus_, stems_ ? &stems_->Checker() : nullptr, word);
    TThesDialog dialog(session, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.Result();
}

} // namespace pl::app
