// Exceptions of the run-time layer. qx::Exception carries a String message and is both a
// TObject (so it can be handed on as a related object) and a std::exception.
#pragma once

#include <exception>
#include <string>

#include "Rtl/Object.h"

namespace qx {

class Exception : public TObject, public std::exception {
 public:
  explicit Exception(String message) : FMessage(std::move(message)) {}
  const String& Message() const noexcept { return FMessage; }
  void SetMessage(String message) { FMessage = std::move(message); FWhat.clear(); }
  /// The message in UTF-8.
  const char* what() const noexcept override;

 private:
  String FMessage;
  mutable std::string FWhat;
};

#define QX_DECLARE_EXCEPTION(Name, Base)            \
  class Name : public Base {                        \
   public:                                          \
    using Base::Base;                               \
  }

QX_DECLARE_EXCEPTION(EConvertError, Exception);
QX_DECLARE_EXCEPTION(EVariantError, Exception);
QX_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
QX_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
QX_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
QX_DECLARE_EXCEPTION(EInvalidCast, Exception);
QX_DECLARE_EXCEPTION(EListError, Exception);
QX_DECLARE_EXCEPTION(EAbstractError, Exception);
QX_DECLARE_EXCEPTION(EInvalidOperation, Exception);
QX_DECLARE_EXCEPTION(EArgumentException, Exception);
QX_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
QX_DECLARE_EXCEPTION(EStreamError, Exception);
QX_DECLARE_EXCEPTION(EFCreateError, EStreamError);
QX_DECLARE_EXCEPTION(EFOpenError, EStreamError);
QX_DECLARE_EXCEPTION(EFilerError, EStreamError);
QX_DECLARE_EXCEPTION(EReadError, EFilerError);
QX_DECLARE_EXCEPTION(EWriteError, EFilerError);
QX_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
QX_DECLARE_EXCEPTION(EComponentError, Exception);
// Arithmetic: integer errors and floating-point errors.
QX_DECLARE_EXCEPTION(EIntError, Exception);
QX_DECLARE_EXCEPTION(EDivByZero, EIntError);
QX_DECLARE_EXCEPTION(ERangeError, EIntError);
QX_DECLARE_EXCEPTION(EIntOverflow, EIntError);
QX_DECLARE_EXCEPTION(EMathError, Exception);
QX_DECLARE_EXCEPTION(EInvalidOp, EMathError);
QX_DECLARE_EXCEPTION(EZeroDivide, EMathError);
QX_DECLARE_EXCEPTION(EOverflow, EMathError);
QX_DECLARE_EXCEPTION(EOutOfMemory, Exception);

}  // namespace qx
