#pragma once
#include <string>

// The subject and author of an index entry, from the header values: encoded words decoded
// first, so that the entry holds the text as it is read, and the entry's byte limit (127 for
// the subject, 19 for the author) met without cutting a UTF-8 character. Values that need no
// decoding are handled exactly as they always were.
std::string indexSubject(const std::string& rawSubject);
std::string indexAuthor(const std::string& rawFrom);
