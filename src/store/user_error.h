#pragma once
// The base of every error that carries a German text for the user (file errors, a list index
// outside the list, a file changed by someone else, printing errors). The windows and the
// command-line tool show message() as it is, adding only the closing full stop.

#include <QString>
#include <exception>
#include <string>

namespace kartolino {

class UserError : public std::exception {
public:
    explicit UserError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

} // namespace kartolino
