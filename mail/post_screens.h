#pragma once

struct Newsgroup;

// News written on screen: the work file "article", the editor and the news send menu. They use
// the program's profile and store and work on session.currentArticle.

// The untitled Subject form, then a new article to the group.
void postArticle(const Newsgroup* group);
// A follow-up to the current article, quoting it when quote is set; an article whose
// Followup-To says poster is answered by mail instead.
void followUp(bool quote);
// Cancel and supersede of the user's own article; someone else's is refused with an error.
void cancelArticle();
void supersedeArticle();
