program Preprocessor;
{ include files and conditional symbols }
{ The expected output (preprocessor.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;
{$ENDIF}
{$DEFINE FEATURE}
{$I helpers.inc}
{$IFDEF FEATURE}
const Mode = 'feature on';
{$ELSE}
const Mode = 'feature off';
{$ENDIF}
{$UNDEF FEATURE}
{$IFNDEF FEATURE}
const Undone = 'undefined now';
{$ENDIF}
{$IFDEF NEVER}
  this text is skipped { even with comments } and 'strings
{$ENDIF}
{$R+} { unknown directives are ignored }
begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
{$ENDIF}
  Say(Mode);
  Say(Undone);
  Say(Twice('ab'));
  {$INCLUDE 'body.inc'}
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
