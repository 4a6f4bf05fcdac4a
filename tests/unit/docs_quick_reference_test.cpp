// The quick reference of the script language names every command of the table, and every
// word it names is one the interpreter knows (an analyzer sub-command and a stat operator
// included), so a command added or renamed cannot leave the page behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "script/CommandTable.h"

namespace vorn {
namespace {

// The backquoted words of the first column of the "## Quick reference" table.
std::vector<std::string> quickReferenceWords() {
    std::ifstream in(VORN_DOCS_DIR "/script-language.md", std::ios::binary);
    const std::string doc(std::istreambuf_iterator<char>(in), {});
    const std::size_t start = doc.find("\n## Quick reference\n");
    if (start == std::string::npos) return {};
    const std::size_t end = doc.find("\n## ", start + 1);
    const std::string section = doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = section.find("\n| `", at)) != std::string::npos) {
        const std::size_t cellEnd = section.find(" | ", at + 2);
        const std::string cell = section.substr(at + 2, cellEnd - at - 2);
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            const std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string word = cell.substr(open + 1, close - open - 1);
            // Markdown's escaped bar, and the underscores the line preparation drops.
            for (std::size_t p; (p = word.find("\\|")) != std::string::npos;) word.erase(p, 1);
            std::erase(word, '_');
            words.push_back(word);
            open = close;
        }
        at = cellEnd;
    }
    return words;
}

TEST(QuickReference, NamesEveryCommandAndOnlyCommands) {
    const std::vector<std::string> words = quickReferenceWords();
    ASSERT_GT(words.size(), 20u) << "no quick reference table in docs/script-language.md";
    std::set<const CommandRow*> covered;
    for (const std::string& word : words) {
        if (word[0] == ':' || word[0] == '/') continue;  // a label, a comment
        const ParsedCommand command = parseCommand(word.c_str(), "1 1");
        ASSERT_NE(command.row, nullptr) << "'" << word << "' is no command";
        const ArgProblem problem = checkArguments(command);
        EXPECT_NE(problem, ArgProblem::LaSubCommand) << "'" << word << "' is no analyzer command";
        EXPECT_NE(problem, ArgProblem::StatOperator) << "'" << word << "' is no stat operator";
        EXPECT_NE(problem, ArgProblem::BadComparison) << "'" << word << "' is no comparison";
        covered.insert(command.row);
    }
    for (const CommandRow& row : commandTable()) {
        EXPECT_TRUE(covered.count(&row) == 1) << "the quick reference lacks '" << row.word << "'";
    }
}

}  // namespace
}  // namespace vorn
