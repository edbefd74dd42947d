/*
 * Tests the spell layer in four parts: word splitting alone; SpellChecker and Thesaurus over small
 * hunspell and mythes files written to temporary folders; the mapping of language rows to files in
 * test search folders; and the files the system has installed for each row. The SpellFiles fixture
 * writes a UTF-8 and an ISO-8859-1 dictionary and an ISO-8859-1 thesaurus before each test. Each
 * checker gets its personal list in its own temporary folder. The row test changes process-wide
 * search folders and resets them at its end.
 */
#include "spell/Spell.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace spell = pl::platform::spell;
using pltest::TempDir;
using pltest::writeFile;

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Turns the spans into the substrings they cover, so expectations can be written as words rather
// than offsets.
std::vector<std::string> Words(std::string_view text, const std::u32string& wordCharacters)
{
    std::vector<std::string> words;
    for (const spell::WordSpan& span : spell::SplitWords(text, wordCharacters))
        words.emplace_back(text.substr(span.Offset, span.Length));
    return words;
}

// A thesaurus data file and its index, entries in the order given (which
// must be sorted by bytes).
void WriteThesaurus(const std::filesystem::path& stem, const std::string& encoding,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries)
{
    // The index starts with the encoding line and the entry count. Each index line gives the byte
    // offset of its entry in the data file, the encoding line included: with "ISO8859-1" the first
    // entry sits at offset 10.
    std::string data = encoding + "\n";
    std::string index = encoding + "\n" + std::to_string(entries.size()) + "\n";
    for (const auto& [word, meanings] : entries) {
        index += word + "|" + std::to_string(data.size()) + "\n";
        // A data entry is the word and the number of meaning lines that follow it.
        data += word + "|" + std::to_string(meanings.size()) + "\n";
        for (const std::string& meaning : meanings)
            data += meaning + "\n";
    }
    writeFile(stem.string() + ".dat", data);
    writeFile(stem.string() + ".idx", index);
}

// Two small dictionaries, one in UTF-8 and one in ISO-8859-1, and a
// two-entry thesaurus in ISO-8859-1.
class SpellFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // WORDCHARS makes digits part of words for this dictionary, and the S suffix rule adds "s"
        // to any word flagged with it.
        writeFile(dir / "en_XX.aff", "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz'\nWORDCHARS 0123456789\n"
                                     "SFX S Y 1\nSFX S 0 s .\n");
        // The first line is the word count (7); "cat/S" also accepts "cats".
        writeFile(dir / "en_XX.dic", "7\nhello\nworld\ncat/S\ndon't\nreceive\nnaïve\nPenlyn\n");
        // "café", "débit", "über" in ISO-8859-1.
        writeFile(dir / "fr_XX.aff", "SET ISO8859-1\nTRY esianrtolcdu\xe9\n");
        // Three entries.
        writeFile(dir / "fr_XX.dic", "3\ncaf\xe9\nd\xe9" "bit\n\xfc" "ber\n");
        // The first entry sorts before "cat" because 'f' precedes 't', which keeps the required
        // byte order.
        WriteThesaurus(dir / "th_fr_XX_v2", "ISO8859-1",
                       {{"caf\xe9", {"(noun)|bistro|d\xe9" "bit de boissons"}},
                        {"cat", {"(noun)|feline|tomcat", "(verb)|vomit"}}});
    }
    spell::DictionaryFiles English() const { return {"en_XX", dir / "en_XX.aff", dir / "en_XX.dic"}; }
    spell::DictionaryFiles French() const { return {"fr_XX", dir / "fr_XX.aff", dir / "fr_XX.dic"}; }
    spell::ThesaurusFiles Thes() const { return {"fr_XX", dir / "th_fr_XX_v2.idx", dir / "th_fr_XX_v2.dat"}; }

    TempDir dir;
    TempDir personalDir;
    std::filesystem::path personal = personalDir / "words.txt";
};

TEST(SplitWords, LettersWordCharactersAndInnerApostrophes)
{
    struct Case {
        std::string Text;
        std::u32string WordCharacters;
        std::vector<std::string> Expected;
    };
    // "3.5" splits at the period even with digits as word characters. Without them "42" vanishes
    // and "x1" keeps only "x". Quotes around 'quoted' are not between two word characters and are
    // dropped. The dashes of "-dash-" are trimmed, while the inner one of "well-known" stays. A
    // combining mark keeps the decomposed word whole. Bytes that are not valid UTF-8 form no word.
    const std::vector<Case> cases = {
        {"Hello, world! (again)", U"", {"Hello", "world", "again"}},
        {"don't 'quoted' rock\u2019n\u2019roll", U"", {"don't", "quoted", "rock\u2019n\u2019roll"}},
        {"abc 42 x1 3.5", U"0123456789", {"abc", "42", "x1", "3", "5"}},
        {"abc 42 x1", U"", {"abc", "x"}},
        {"Привет, мир!", U"", {"Привет", "мир"}},
        {"nai\u0308ve na\u00efve", U"", {"nai\u0308ve", "na\u00efve"}},
        {"well-known -dash- ", U"-", {"well-known", "dash"}},
        {"", U"", {}},
        {"\xff\xfe bad \xc3", U"", {"bad"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Words(c.Text, c.WordCharacters), c.Expected) << c.Text;
}

TEST_F(SpellFiles, ChecksSuggestsAndCountsTheMisspellingsOfASentence)
{
    spell::SpellChecker checker(spell::HunspellBackend(), personal);
    // Without a dictionary every word is correct, so nothing counts.
    EXPECT_EQ(checker.CountMisspellings("anything at all"), 0u); // no dictionary yet
    checker.SetMainDictionary(English());
    EXPECT_EQ(checker.DictionaryNames(), std::vector<std::string>{"en_XX"});

    EXPECT_TRUE(checker.Check("hello"));
    // The capitalised form is accepted by the dictionary although only "hello" is listed.
    EXPECT_TRUE(checker.Check("Hello"));
    EXPECT_TRUE(checker.Check("cats"));
    EXPECT_TRUE(checker.Check("naïve"));
    EXPECT_FALSE(checker.Check("recieve"));
    EXPECT_TRUE(Contains(checker.Suggest("recieve"), "receive"));
    // Suggestions may add the accent the dictionary word carries.
    EXPECT_TRUE(Contains(checker.Suggest("naive"), "naïve"));

    // Punctuation separates, digits are words of this dictionary and are
    // correct, the apostrophe word is one word.
    EXPECT_EQ(checker.CountMisspellings("Hello, world! 42 cats don't recieve wrld."), 2u);
    // With digits as word characters, "x1" stays one word that the dictionary doesn't know, so it
    // counts once.
    EXPECT_EQ(checker.CountMisspellings("x1 hello"), 1u);
}

TEST_F(SpellFiles, AnIso88591DictionaryAnswersInUtf8AndServesAsSecondDictionary)
{
    spell::SpellChecker checker(spell::HunspellBackend(), personal);
    checker.SetMainDictionary(English());
    EXPECT_FALSE(checker.Check("café"));
    checker.AddDictionary(French());
    EXPECT_EQ(checker.DictionaryNames(), (std::vector<std::string>{"en_XX", "fr_XX"}));
    // The second dictionary's ISO-8859-1 words are matched against UTF-8 input.
    EXPECT_TRUE(checker.Check("café"));
    EXPECT_TRUE(checker.Check("über"));
    EXPECT_TRUE(checker.Check("hello"));
    EXPECT_FALSE(checker.Check("Привет")); // not in the encoding of either
    EXPECT_TRUE(Contains(checker.Suggest("cafe"), "café"));
    // The unaccented "debit" is known to neither dictionary; "hello" and "café" each pass through
    // one of them.
    EXPECT_EQ(checker.CountMisspellings("hello café debit"), 1u);

    // A main dictionary replaces both.
    checker.SetMainDictionary(French());
    // After the reset only the French dictionary is open.
    EXPECT_FALSE(checker.Check("hello"));
}

TEST_F(SpellFiles, PersonalWordsOutliveTheCheckerAndSessionWordsDoNot)
{
    {
        spell::SpellChecker checker(spell::HunspellBackend(), personal);
        checker.SetMainDictionary(English());
        EXPECT_FALSE(checker.Check("Orvane"));
        checker.AddToPersonal("Orvane");
        checker.AddForSession("Kestrom");
        EXPECT_TRUE(checker.Check("Orvane"));
        EXPECT_TRUE(checker.Check("Kestrom"));
        // Dictionaries opened later know both.
        checker.AddDictionary(French());
        // Even after the English dictionary is dropped, the French-only checker still knows both
        // words.
        checker.SetMainDictionary(French());
        EXPECT_TRUE(checker.Check("Orvane"));
        EXPECT_TRUE(checker.Check("Kestrom"));
    }
    // A new checker reads the list back from the same file.
    spell::SpellChecker reopened(spell::HunspellBackend(), personal);
    reopened.SetMainDictionary(English());
    EXPECT_TRUE(reopened.Check("Orvane"));
    // Session words were never written, so they are gone.
    EXPECT_FALSE(reopened.Check("Kestrom"));
    EXPECT_EQ(reopened.PersonalWords(), std::vector<std::string>{"Orvane"});

    // Editing the list takes words back and adds others, on disk too.
    reopened.SetPersonalWords({"  Zyxt ", "", "Zyxt", "Qwop"});
    // A word left out of the edited list is no longer known.
    EXPECT_FALSE(reopened.Check("Orvane"));
    EXPECT_TRUE(reopened.Check("Zyxt"));
    // The surrounding spaces are trimmed, the empty entry and the repeat of "Zyxt" are dropped,
    // and the order is kept, giving two lines.
    EXPECT_EQ(pltest::readFile(personal), "Zyxt\nQwop\n");
}

TEST_F(SpellFiles, DictionariesThatCannotBeReadLeaveTheCheckerAsItWas)
{
    spell::SpellChecker checker(spell::HunspellBackend(), personal);
    checker.SetMainDictionary(English());
    // Neither file exists.
    EXPECT_THROW(checker.SetMainDictionary({"xx", dir / "none.aff", dir / "none.dic"}), spell::SpellError);
    // The .aff exists but the .dic does not, which still fails.
    EXPECT_THROW(checker.AddDictionary({"xx", dir / "en_XX.aff", dir / "none.dic"}), spell::SpellError);
    // Both failures left the English dictionary as the only one, and it still works.
    EXPECT_EQ(checker.DictionaryNames(), std::vector<std::string>{"en_XX"});
    EXPECT_TRUE(checker.Check("hello"));
}

TEST_F(SpellFiles, ThesaurusAnswersInUtf8AndRetriesAMissWithStems)
{
    spell::Thesaurus thesaurus;
    EXPECT_TRUE(thesaurus.LookUp("café").empty()); // closed
    thesaurus.Open(Thes());
    ASSERT_TRUE(thesaurus.IsOpen());

    const auto cafe = thesaurus.LookUp("café");
    ASSERT_EQ(cafe.size(), 1u);
    // The definition joins the part of speech with the first synonym; the synonyms are the fields
    // after the part of speech.
    EXPECT_EQ(cafe[0].Definition, "(noun) bistro");
    EXPECT_EQ(cafe[0].Synonyms, (std::vector<std::string>{"bistro", "débit de boissons"}));
    EXPECT_EQ(thesaurus.LookUp("Café"), cafe); // lower case retried
    // Each meaning line of the entry gives one Meaning.
    EXPECT_EQ(thesaurus.LookUp("cat").size(), 2u);

    // "cats" has no entry; its stem "cat" from the (UTF-8) dictionary has.
    EXPECT_TRUE(thesaurus.LookUp("cats").empty());
    spell::SpellChecker checker(spell::HunspellBackend(), personal);
    checker.SetMainDictionary(English());
    // The English dictionary's suffix rule yields the stem "cat", which the ISO-8859-1 thesaurus
    // has.
    const auto cats = thesaurus.LookUp("cats", &checker);
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0].Synonyms, (std::vector<std::string>{"feline", "tomcat"}));
    // No entry, no lower-case form and no stem that matches, so nothing.
    EXPECT_TRUE(thesaurus.LookUp("dog", &checker).empty());

    EXPECT_THROW(thesaurus.Open({"xx", dir / "none.idx", dir / "none.dat"}), spell::SpellError);
    // A failed Open closes a thesaurus that was open before it.
    EXPECT_FALSE(thesaurus.IsOpen());
}

TEST(SpellRows, RowsFindTheirFilesAndARowWithoutFilesHasNone)
{
    TempDir dictionaries;
    TempDir thesauri;
    // Only the .aff of ru_RU is written, so row 10 must count as having no dictionary.
    for (const char* file : {"en_US.aff", "en_US.dic", "de_DE.aff", "de_DE.dic", "ru_RU.aff"})
        writeFile(dictionaries / file, "SET UTF-8\n");
    for (const char* file : {"th_en_US_v2.idx", "th_en_US_v2.dat", "th_de_DE.idx", "th_de_DE.dat"})
        writeFile(thesauri / file, "UTF-8\n");
    // The search folders are global, so they are reset at the end of this test.
    spell::SetSearchFolders({dictionaries.path()}, {thesauri.path()});

    struct Row {
        int Index;
        bool Dictionary;
        bool Thesaurus;
    };
    for (const Row& row : std::vector<Row>{{0, true, true},   // en_US
                                           {1, false, true},  // en_GB: the American thesaurus
                                           {5, true, true},   // de_DE, thesaurus without _v2
                                           {9, false, false}, // Finnish: none at all
                                           {10, false, false}, // ru_RU: the .dic is missing
                                           {15, true, true}}) { // digits as American English
        EXPECT_EQ(spell::DictionaryOfRow(row.Index).has_value(), row.Dictionary) << row.Index;
        EXPECT_EQ(spell::ThesaurusOfRow(row.Index).has_value(), row.Thesaurus) << row.Index;
    }
    // The _v2 file is preferred when it exists.
    EXPECT_EQ(spell::ThesaurusOfRow(1)->Dat, thesauri / "th_en_US_v2.dat");
    // Without a _v2 pair, the plain th_de_DE files are used.
    EXPECT_EQ(spell::ThesaurusOfRow(5)->Idx, thesauri / "th_de_DE.idx");
    // 16 equals LanguageRowCount, the first row out of range.
    EXPECT_THROW(spell::RowFiles(16), std::out_of_range);
    // A tag that climbs out of the search folder finds nothing.
    EXPECT_FALSE(spell::FindDictionary("../en_US").has_value());
    // Puts the system's folders back for the tests that follow.
    spell::ResetSearchFolders();
}

// The dictionaries and thesauri of the scan languages as the distribution
// installs them: a misspelt word of each row is found and its correction
// suggested; a word is looked up where the row has a thesaurus. Finnish has
// no dictionary, Dutch, Greek and Turkish no thesaurus.
TEST(InstalledSpellFiles, EveryRowChecksAndLooksUpWhereItHasTheFiles)
{
    struct Language {
        int Row;
        std::string Good;
        std::string Bad;
        std::string Suggested;
        std::string Looked; // empty: the row has no thesaurus
    };
    for (const Language& language : std::vector<Language>{
             {0, "receive", "recieve", "receive", "happy"},
             {1, "colour", "colur", "colour", "happy"},
             {2, "maison", "maisson", "maison", "maison"},
             {3, "manzana", "manzanna", "manzana", "casa"},
             {4, "ragazzo", "ragazo", "ragazzo", "casa"},
             {5, "Straße", "Strase", "Straße", "Haus"},
             {6, "kinderen", "kindderen", "kinderen", ""},
             {7, "skolan", "skolaan", "skolan", "hus"},
             {8, "skogen", "skogenn", "skogen", "hus"},
             {10, "привет", "привтет", "привет", "дом"},
             {11, "skola", "skolla", "skola", "aukla"}, // its thesaurus holds two words
             {12, "молоко", "малоко", "молоко", "дім"},
             {13, "σπίτι", "σπιίτι", "σπίτι", ""},
             {14, "güzel", "güzell", "güzel", ""},
             {15, "receive", "recieve", "receive", "happy"}}) {
        SCOPED_TRACE(language.Row);
        auto dictionary = spell::DictionaryOfRow(language.Row);
        auto thesaurusFiles = spell::ThesaurusOfRow(language.Row);
        // Missing installed files are reported as a failure and the row is skipped, so the loop
        // still checks the other rows.
        if (!dictionary || (!language.Looked.empty() && !thesaurusFiles)) {
            ADD_FAILURE() << "the files of row " << language.Row << " are not installed";
            continue;
        }
        // An empty path is passed for the personal list.
        spell::SpellChecker checker(spell::HunspellBackend(), {});
        checker.SetMainDictionary(*dictionary);
        EXPECT_TRUE(checker.Check(language.Good)) << language.Good;
        EXPECT_FALSE(checker.Check(language.Bad)) << language.Bad;
        EXPECT_TRUE(Contains(checker.Suggest(language.Bad), language.Suggested)) << language.Bad;
        // A row whose expected lookup is empty must also have no thesaurus found.
        if (language.Looked.empty()) {
            EXPECT_FALSE(thesaurusFiles.has_value());
            continue;
        }
        spell::Thesaurus thesaurus;
        thesaurus.Open(*thesaurusFiles);
        // Passing the checker lets a miss be retried with the dictionary's stems.
        const auto meanings = thesaurus.LookUp(language.Looked, &checker);
        ASSERT_FALSE(meanings.empty()) << language.Looked;
        EXPECT_FALSE(meanings[0].Synonyms.empty());
    }
    // Row 9 is absent from the table above, so its lack of both files is checked here.
    EXPECT_FALSE(spell::DictionaryOfRow(9).has_value());
    EXPECT_FALSE(spell::ThesaurusOfRow(9).has_value());
}

} // namespace
