// DBConsts: the data-access error class and the message texts it carries.
#pragma once

#include "platform/rtl/Exception.h"

namespace db {

// Errors of datasets and fields: wrong states, unknown names, bad structure.
class EDatabaseError : public rtl::Exception {
 public:
  using Exception::Exception;
  // Overrides the inherited name, so a handler that catches by a base reference still reads
  // "EDatabaseError". The literal has static storage and stays valid after the exception is gone.
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// Message texts (formatted with rtl::Format).
inline constexpr const char* SFieldNotFound = "Campo '%s' não encontrado";
// Raised by CheckWritable in any state but dsEdit, dsInsert and dsSetKey, and by Post when nothing
// is being edited or inserted.
inline constexpr const char* SNotEditing = "Dataset não está em modo de edição ou inserção";
inline constexpr const char* SDataSetEmpty = "Não é possível realizar esta operação em um dataset vazio";
// CheckActive raises this one; its counterpart for an open dataset comes from CheckInactive.
inline constexpr const char* SDataSetClosed = "Não é possível realizar esta operação em um dataset fechado";
inline constexpr const char* SDataSetOpen = "Não é possível realizar esta operação em um dataset aberto";
inline constexpr const char* SFieldRequired = "O campo '%s' deve ter um valor";
inline constexpr const char* SFieldReadOnly = "O campo '%s' não pode ser modificado";
inline constexpr const char* SFieldAccessError = "Não é possível acessar o campo '%s' como tipo %s";
// The value comes first and the field name second, the reverse of SFieldAccessError; swapped
// arguments would still format without an error.
inline constexpr const char* SInvalidIntegerValue = "'%s' não é um valor inteiro válido para o campo '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' não é um valor de ponto flutuante válido para o campo '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' não é um valor lógico válido para o campo '%s'";
inline constexpr const char* SInvalidDateValue = "'%s' não é uma data válida para o campo '%s'";
inline constexpr const char* SInvalidTimeValue = "'%s' não é uma hora válida para o campo '%s'";
inline constexpr const char* SInvalidDateTimeValue = "'%s' não é uma data e hora válida para o campo '%s'";
// Takes four texts in order: value, field name, lower bound, upper bound. Numeric bounds must be
// turned into text first, since each placeholder is %s.
inline constexpr const char* SFieldRangeError = "%s não é um valor válido para o campo '%s'. O intervalo permitido é de %s a %s";
inline constexpr const char* SNoFieldDefs = "Não há campos nem definições de campos para criar o dataset";
inline constexpr const char* SDuplicateFieldName = "Nome de campo duplicado: '%s'";
inline constexpr const char* SFieldIndexError = "Índice de campo fora dos limites: %d";
// SetMasterFields raises this when there are more master names than index fields; fewer are
// accepted, as the link then uses the leading index fields.
inline constexpr const char* SMasterFieldsMismatch = "A quantidade de campos mestres difere da de campos de índice";
inline constexpr const char* SCircularDataLink = "Ligações circulares de dados não são permitidas";
inline constexpr const char* SBookmarkNotFound = "Registro não encontrado";
// The last argument is an integer position, unlike the text-only filter messages below it.
inline constexpr const char* SFilterSyntax = "Expressão de filtro inválida: \"%s\" (%s na posição %d)";
inline constexpr const char* SFilterFieldNotFound = "Expressão de filtro inválida: \"%s\" (campo '%s' não encontrado)";
// ParseFilter passes the whole filter text first, then the message of the failed conversion.
inline constexpr const char* SFilterValue = "Expressão de filtro inválida: \"%s\" (%s)";
inline constexpr const char* SFieldSetTextInFilter = "O campo '%s' não pode ser modificado durante a filtragem";
inline constexpr const char* SNoIndex = "Nenhum índice ativo (IndexFieldNames vazio)";
inline constexpr const char* SDataSetInEditMode = "Não é possível realizar esta operação com o dataset em edição";

}  // namespace db
