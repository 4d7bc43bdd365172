#pragma once
// What only the login window can tell the login session: the text of its account and
// password fields. Everything the session has to say to the windows is an event of the
// session (CLoginSession's signals); what it needs besides is ILoginEnvironment.
#include <string>

class ILoginHost {
public:
    virtual ~ILoginHost() = default;
    virtual std::string GetAccountField() const = 0;
    virtual std::string GetPasswordField() const = 0;
};
