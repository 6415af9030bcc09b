#pragma once
#include "news/news_actions.h"

// The program's answers to the news screens' keys that open mail, composition, search, the
// shell and help. Each family is defined in its own file (actions_mail.cpp,
// actions_compose.cpp, actions_search.cpp).
class ProgramActions final : public NewsActions {
  public:
    void openInbox() override;
    void openFolderList() override;
    void openReplyLists() override;
    void runShell() override;
    int openWithProgram(const std::string& command, const std::string& file) override;
    void showNewsHelp() override;

    void replyToMessage(bool quote) override;
    void followUp(bool quote) override;
    void postArticle(const Newsgroup* group) override;
    void cancelArticle() override;
    void supersedeArticle() override;

    bool searchGroupList(ListWindow& list, int key) override;
    bool searchArticleList(ArticleListWindow& list, int key) override;
    void searchInArticle(Pager& pager, bool repeat) override;
};

// Installs the program's actions for the news screens (called once at start-up).
void installProgramActions();
