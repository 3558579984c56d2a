program Preprocessor;
{ include files and conditional symbols }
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
  Say(Mode);
  Say(Undone);
  Say(Twice('ab'));
  {$INCLUDE 'body.inc'}
end.
