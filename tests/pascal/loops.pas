program Loops;
{ the shapes of inner loops: integer arithmetic over constants, locals and
  globals (64-bit wrapping and narrow types), div and mod by constants and by
  variables, comparisons joined by and/or/not, counting loops left by break,
  continue and exit, recursion with narrow parameters, integers stored into
  array elements and record fields, and plain copies between variables }
{ The expected output (loops.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils;
var
  Output: string;
{$ENDIF}
type
  TPair = record
    A: Integer;
    B: Int64;
  end;
var
  g, h, k: Int64;
  n, m: Integer;
  by: Byte;
  w: Word;
  si: ShortInt;
  cd: Cardinal;
  calls: Integer;
  pairs: array of TPair;
  fixed: array[1..5] of Integer;
  s, t: string;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Counted(v: Boolean): Boolean;
begin
  calls := calls + 1;
  Result := v;
end;

function Fib(N: Integer): Integer;
begin
  if N < 2 then
    Result := N
  else
    Result := Fib(N - 1) + Fib(N - 2);
end;

function Ack(M, N: Integer): Integer;
begin
  if M = 0 then Result := N + 1
  else if N = 0 then Result := Ack(M - 1, 1)
  else Result := Ack(M - 1, Ack(M, N - 1));
end;

function FirstMultiple(d, limit: Integer): Integer;
var
  i: Integer;
begin
  Result := -1;
  for i := 1 to limit do
    if i mod d = 0 then
    begin
      Result := i;
      Exit;
    end;
end;

function LocalSums(count: Integer): Int64;
var
  i, acc, odd: Int64;
begin
  acc := 0;
  odd := 0;
  i := 0;
  while i < count do
  begin
    i := i + 1;
    if i and 1 = 0 then Continue;
    odd := odd + 1;
    acc := acc + i * i - (i div 3) + i mod 5;
  end;
  Result := acc * 1000 + odd;
end;

begin
  { 64-bit arithmetic wraps around }
  g := High(Int64);
  g := g + 1;
  P('wrap+ ' + IntToStr(g));
  g := g - 1;
  P('wrap- ' + IntToStr(g));
  h := 3037000500;
  g := h * h;
  P('wrap* ' + IntToStr(g));
  k := -7;
  P('divmod ' + IntToStr(k div 2) + ' ' + IntToStr(k mod 2) + ' ' + IntToStr(k div -3) + ' ' + IntToStr(k mod -3));
  h := -1;
  g := Low(Int64);
  P('by -1 ' + IntToStr(k div h) + ' ' + IntToStr(k mod h) + ' ' + IntToStr(g + h));
  h := 3;
  P('shifts ' + IntToStr(k shl h) + ' ' + IntToStr(1000 shr h) + ' ' + IntToStr((k and 255) xor 15) + ' ' + IntToStr(k or 16));
  { narrow types keep their own bits }
  n := High(Integer);
  n := n + 1;
  P('integer ' + IntToStr(n));
  n := n - 1;
  P('integer ' + IntToStr(n));
  by := 250;
  by := by + 10;
  w := 3;
  w := w - 5;
  si := 120;
  si := si + 10;
  cd := 0;
  cd := cd - 1;
  P('narrow ' + IntToStr(by) + ' ' + IntToStr(w) + ' ' + IntToStr(si) + ' ' + IntToStr(cd));
  m := 100000;
  n := m * m;
  P('narrow* ' + IntToStr(n));
  { conditions: short-circuit and/or/not with calls }
  calls := 0;
  m := 0;
  for n := 1 to 30 do
    if (n mod 3 = 0) and Counted(n > 10) or not (n <= 25) and Counted(True) then m := m + n;
  P('cond ' + IntToStr(m) + ' calls ' + IntToStr(calls));
  { counting loops: break past a chunk of turns, continue, downto, empty ranges }
  g := 0;
  for n := 1 to 100000 do
  begin
    if n mod 7 = 0 then Continue;
    g := g + n;
    if n = 9000 then Break;
  end;
  P('for ' + IntToStr(g));
  g := 0;
  for n := 10 downto 1 do g := g * 2 + n;
  P('downto ' + IntToStr(g));
  g := 0;
  for n := 5 to 4 do g := g + 1;
  m := 5;
  while m < 5 do m := m + 1;
  P('empty ' + IntToStr(g) + ' ' + IntToStr(m));
  g := 0;
  for n := High(Integer) - 2 to High(Integer) do g := g + 1;
  P('to high ' + IntToStr(g));
  g := 0;
  m := 0;
  while True do
  begin
    m := m + 1;
    if m > 20000 then Break;
    if m mod 2 = 0 then Continue;
    g := g + m;
  end;
  P('while ' + IntToStr(g));
  P('exit ' + IntToStr(FirstMultiple(97, 1000)) + ' ' + IntToStr(FirstMultiple(2000, 1000)));
  P('locals ' + IntToStr(LocalSums(100001)));
  { recursion with narrow parameters }
  P('fib ' + IntToStr(Fib(20)) + ' ack ' + IntToStr(Ack(2, 3)));
  { integers stored into elements and fields }
  SetLength(pairs, 10);
  for n := 0 to 9 do
  begin
    pairs[n].A := n * n mod 7;
    pairs[n].B := n * 1000000000000;
  end;
  for n := 1 to 5 do fixed[n] := n * 3;
  fixed[fixed[1] - 1] := fixed[5] + pairs[3].A;
  g := 0;
  for n := 0 to 9 do g := g + pairs[n].A + pairs[n].B;
  P('fields ' + IntToStr(g) + ' ' + IntToStr(fixed[2]) + ' ' + IntToStr(fixed[5]));
  { copies between variables leave each its own value }
  s := 'abc';
  t := s;
  s[1] := 'x';
  g := 42;
  h := g;
  g := g + 1;
  P('copies ' + s + ' ' + t + ' ' + IntToStr(g) + ' ' + IntToStr(h));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
