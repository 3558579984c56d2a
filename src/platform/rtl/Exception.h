// Exception: the platform's base exception with its message text, and the
// platform's standard descendants that the rest of the system raises.
#pragma once

#include <exception>
#include <string>

namespace rtl {

// Base of every error the system raises. The message is UTF-8 text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string aMessage) : FMessage(std::move(aMessage)) {}
  ~Exception() override = default;

  // The error's message text.
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string aMessage) { FMessage = std::move(aMessage); }
  const char* what() const noexcept override { return FMessage.c_str(); }

  // The class name as the platform reports it (used by error logs and scripts).
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string FMessage;
};

// Declares an exception class that only adds its name.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                  \
  class Name : public Base {                                               \
   public:                                                                 \
    using Base::Base;                                                      \
    const char* ClassName() const noexcept override { return #Name; }      \
  }

RTL_DECLARE_EXCEPTION(EConvertError, Exception);     // a text or value that does not convert
RTL_DECLARE_EXCEPTION(EAbort, Exception);            // silent abort
RTL_DECLARE_EXCEPTION(EListError, Exception);        // list index out of bounds, duplicates
RTL_DECLARE_EXCEPTION(EStringListError, EListError); // string list errors
RTL_DECLARE_EXCEPTION(EInOutError, Exception);       // file input and output
RTL_DECLARE_EXCEPTION(EFOpenError, Exception);       // a file that cannot be opened
RTL_DECLARE_EXCEPTION(EFCreateError, Exception);     // a file that cannot be created
RTL_DECLARE_EXCEPTION(EArgumentException, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RTL_DECLARE_EXCEPTION(EVariantError, Exception);     // variant conversions
RTL_DECLARE_EXCEPTION(EMathError, Exception);
RTL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
RTL_DECLARE_EXCEPTION(EOverflow, EMathError);
RTL_DECLARE_EXCEPTION(EOSError, Exception);

}  // namespace rtl
