#pragma once

// Helpers of the spelling and thesaurus tests: a spell checker and a
// thesaurus over word lists in memory, and a driver that acts on a modal
// dialog once it shows.

#include "FakeSpellBackend.h"
#include "PLSpellComponents.h"
#include "TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace spelltest {

namespace spell = pl::platform::spell;

inline std::shared_ptr<spell::FakeSpellBackend> MakeBackend()
{
    auto backend = std::make_shared<spell::FakeSpellBackend>();
    spell::FakeDictionary english;
    english.Words = {"the", "cat", "sat", "on", "mat", "a"};
    english.Suggestions = {{"teh", {"the", "ten"}}, {"caat", {"cat", "coat"}}};
    english.Stems = {{"cats", {"cat"}}};
    backend->Dictionaries["en_XX"] = english;
    backend->Thesauri["en_XX"] = {
        {"cat", {{"(noun) feline", {"feline", "tomcat"}}, {"(verb) vomit", {"vomit", "puke"}}}},
        {"feline", {{"(adj) catlike", {"catlike", "felid"}}}},
        // Entries as the thesaurus files write them, with their notes.
        {"happy", {{"(adj)", {"felicitous (similar term)", "glad (similar term)", "unhappy (antonym)"}}}},
    };
    return backend;
}

inline spell::DictionaryFiles EnglishFiles()
{
    return {"en_XX", "en_XX.aff", "en_XX.dic"};
}
inline spell::ThesaurusFiles EnglishThesaurus()
{
    return {"en_XX", "th_en_XX.idx", "th_en_XX.dat"};
}

// The visible top-level dialog with this object name, if any.
inline QDialog* ShownDialog(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            if (dialog->objectName() == objectName && dialog->isVisible())
                return dialog;
    return nullptr;
}

// Runs an action on each dialog of this object name once it shows, while
// the object lives; a modal dialog's own loop runs the checks.
class OnDialog {
public:
    OnDialog(QString objectName, std::function<void(QDialog*)> action)
        : objectName_(std::move(objectName)), action_(std::move(action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QDialog* dialog = ShownDialog(objectName_);
            if (!dialog || seen_.count(dialog))
                return;
            seen_.insert(dialog);
            ++count_;
            action_(dialog);
        });
        timer_.start(10);
    }
    int Count() const { return count_; }

private:
    QString objectName_;
    std::function<void(QDialog*)> action_;
    QTimer timer_;
    std::set<QDialog*> seen_;
    int count_ = 0;
};

// Rejects every dialog still open after a generous time, so that a fault
// fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(int milliseconds = 20000)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "dialog " << dialog->objectName().toStdString() << " still open";
                    dialog->reject();
                }
        });
        timer_.start(milliseconds);
    }

private:
    QTimer timer_;
};

} // namespace spelltest
