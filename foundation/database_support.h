// What the product and management-server database interfaces share: the service whose form
// of the interfaces an object follows, the query time-out file, the runs of the host-name
// and password-store tools, and the number and texts under which a database error is kept
// and logged. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/database/error.h"

// The engine (`TAV`) and the Tools service (`TAVTools`) link the same interfaces; an object
// follows its service's form, fixed when it is built. The Tools service's form never throws.
enum class DatabaseService { Engine, Tools };

// The command time-out in seconds from "\Query_Timeout.txt" of the product base folder: the
// text after the first "=" of the whole file (all of it when there is none), white space
// removed, read when it is a non-empty string of digits; 0, anything else and a value
// beyond 32 bits give 60. A missing file is created holding "Query_Timeout_Value=60".
int32_t ReadQueryTimeoutFile();

// A database error as the interfaces keep and log it.
struct ComErrorText {
  int32_t iNumber = 0;       // the code's lowest 8 bits
  std::string sMessage;      // the system's text for the code, or the fallback text
  std::string sDescription;  // the provider's text; may be empty
};
ComErrorText DescribeComError(const platform::database::Error& error);

// Runs an outside tool with an argument list and hands back what it wrote on its standard
// output; false when the output could not be obtained at all (not started, killed at its
// time-out). The output may be a secret: nothing here logs.
bool RunToolForOutput(const std::string& program, const std::vector<std::string>& arguments,
                      std::string* pOutput);

// The output up to its first line break, with every white-space character removed.
std::string FirstLineWithoutBlanks(const std::string& output);
// The whole output with every white-space character removed.
std::string WithoutBlanks(std::string output);

// A settings value that writes a separator as two backslashes ("DOMAIN\\user",
// "HOST\\INSTANCE"): the text after the first backslash and the character after it. A value
// without a backslash is kept whole.
std::string TextAfterSeparator(const std::string& value);

// A value as it goes into a connection string: unchanged, or, when it holds a ";" or would
// lose blanks or a quote at its ends, between quotes, so that no value can end the
// key-value pair it belongs to or add another one.
std::string ConnectionValue(const std::string& value);

// The arguments of the password-store tool's two calls ("-e" and the host name; "-l -x",
// the store key, "-k" and the key text), as the command processor would have split them:
// an empty host name or key text adds no argument.
std::vector<std::string> PasswordKeyArguments(const std::string& hostName);
std::vector<std::string> PasswordLookupArguments(const std::string& storeKey, const std::string& keyText);
