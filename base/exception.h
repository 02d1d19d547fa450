// The error every folder's own errors derive from.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quorvel {

// Root of every error the program raises itself: a class name and a message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

}  // namespace quorvel
