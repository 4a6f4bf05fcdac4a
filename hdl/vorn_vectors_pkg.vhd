-- vorn_vectors_pkg: reading the test-vector file that vorn writes in simulation mode
-- (vorn.tst) and writing the response file that vorn reads back (vorn.out).
--
-- vorn.tst is a byte stream of records with no header; each starts with a code byte:
--   01 b           address byte (four per address, least significant first)
--   02 b           data byte, written at the current address, which then increments
--   03             read request: one byte of vorn.out, then the address increments
--   0A n           pause of n units (vorn writes milliseconds, 0 to 255)
--   0B v a0 a1 a2 a3 m
--                  wait until ((byte at a3a2a1a0) and m) /= 0 equals v (0 or 1)
--   FF FF FF FF    end marker
-- vorn.out holds one byte per read request, in the order of the requests.
--
-- Both files are files of character: GHDL moves one raw byte per character, so every
-- value 0 to 255 (0x0A, 0x0D, 0x1A and 0xFF included) passes unchanged in both directions.

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

package vorn_vectors_pkg is

  type byte_file is file of character;

  subtype byte_t is std_logic_vector(7 downto 0);
  subtype word_t is std_logic_vector(31 downto 0);

  constant REC_ADDRESS : natural := 16#01#;
  constant REC_DATA    : natural := 16#02#;
  constant REC_READ    : natural := 16#03#;
  constant REC_PAUSE   : natural := 16#0A#;
  constant REC_WAIT    : natural := 16#0B#;
  constant REC_END     : natural := 16#FF#;

  -- What read_record found. The OP_BAD_* kinds and OP_NO_END mean the file cannot be
  -- played further; describe() words them for a report.
  type vorn_op is (
    OP_ADDRESS, OP_DATA, OP_READ, OP_PAUSE, OP_WAIT, OP_END,
    OP_BAD_CODE,       -- unknown code byte
    OP_BAD_TRUNCATED,  -- the file ends inside a record
    OP_BAD_END,        -- FF not followed by FF FF FF
    OP_BAD_WAIT,       -- wait record whose expected value is neither 0 nor 1
    OP_NO_END);        -- the file ends between records, without the end marker

  type vorn_record is record
    op       : vorn_op;
    offset   : natural;  -- byte offset of the record's code (of the file's end for OP_NO_END)
    code     : natural;  -- the code byte as found
    length   : natural;  -- bytes of the record read, code included
    value    : byte_t;   -- address byte, data byte, pause units or the wait's expected value
    expected : std_logic;
    address  : word_t;   -- wait record
    mask     : byte_t;   -- wait record
  end record;

  -- Length of a record with this code, code included; 0 for an unknown code.
  function record_length(code : natural) return natural;

  -- Reads the next record from f. pos counts the bytes consumed so far and must start at 0
  -- on a freshly opened file.
  procedure read_record(file f : byte_file; pos : inout natural; rec : out vorn_record);

  -- One line about a record, for reports; file_name is put in front of the offset.
  function describe(rec : vorn_record; file_name : string) return string;

  -- The condition of a wait record.
  function wait_met(b : byte_t; mask : byte_t; expected : std_logic) return boolean;

  -- Appends one byte to the response file. Bits that are not '1' or 'H' go out as 0.
  procedure write_response(file f : byte_file; b : byte_t);

  -- True when every bit is '0', '1', 'L' or 'H'.
  function is_known(b : std_logic_vector) return boolean;

  -- Upper-case hexadecimal without leading zeros, the way vorn prints numbers.
  function hex(n : natural) return string;
  function hex(v : std_logic_vector) return string;

end package vorn_vectors_pkg;

package body vorn_vectors_pkg is

  type field_array is array (1 to 6) of natural range 0 to 255;

  function record_length(code : natural) return natural is
  begin
    case code is
      when REC_ADDRESS | REC_DATA | REC_PAUSE => return 2;
      when REC_READ                           => return 1;
      when REC_WAIT                           => return 7;
      when REC_END                            => return 4;
      when others                             => return 0;
    end case;
  end function;

  procedure read_byte(file f : byte_file; pos : inout natural; b : out natural; ok : out boolean) is
    variable c : character;
  begin
    if endfile(f) then
      b  := 0;
      ok := false;
    else
      read(f, c);
      b   := character'pos(c);
      pos := pos + 1;
      ok  := true;
    end if;
  end procedure;

  function to_byte(n : natural) return byte_t is
  begin
    return std_logic_vector(to_unsigned(n mod 256, 8));
  end function;

  procedure read_record(file f : byte_file; pos : inout natural; rec : out vorn_record) is
    variable r      : vorn_record;
    variable fields : field_array := (others => 0);
    variable b      : natural;
    variable ok     : boolean;
    variable n      : natural;
  begin
    r := (op => OP_NO_END, offset => pos, code => 0, length => 0, value => (others => '0'),
          expected => '0', address => (others => '0'), mask => (others => '0'));
    read_byte(f, pos, b, ok);
    if not ok then
      rec := r;
      return;
    end if;
    r.code   := b;
    r.length := 1;
    n        := record_length(b);
    if n = 0 then
      r.op := OP_BAD_CODE;
      rec  := r;
      return;
    end if;
    for i in 1 to n - 1 loop
      read_byte(f, pos, b, ok);
      if not ok then
        r.op := OP_BAD_TRUNCATED;
        rec  := r;
        return;
      end if;
      fields(i) := b;
      r.length  := r.length + 1;
    end loop;

    case r.code is
      when REC_ADDRESS =>
        r.op    := OP_ADDRESS;
        r.value := to_byte(fields(1));
      when REC_DATA =>
        r.op    := OP_DATA;
        r.value := to_byte(fields(1));
      when REC_READ =>
        r.op := OP_READ;
      when REC_PAUSE =>
        r.op    := OP_PAUSE;
        r.value := to_byte(fields(1));
      when REC_WAIT =>
        r.value   := to_byte(fields(1));
        r.address := to_byte(fields(5)) & to_byte(fields(4)) & to_byte(fields(3)) & to_byte(fields(2));
        r.mask    := to_byte(fields(6));
        case fields(1) is
          when 0      => r.op := OP_WAIT; r.expected := '0';
          when 1      => r.op := OP_WAIT; r.expected := '1';
          when others => r.op := OP_BAD_WAIT;
        end case;
      when others =>  -- REC_END, the only other code with a length
        if fields(1) = 255 and fields(2) = 255 and fields(3) = 255 then
          r.op := OP_END;
        else
          r.op := OP_BAD_END;
        end if;
    end case;
    rec := r;
  end procedure;

  function hex(n : natural) return string is
    constant digits : string(1 to 16) := "0123456789ABCDEF";
    variable s      : string(1 to 8);
    variable k      : natural := n;
    variable first  : natural := 9;
  begin
    loop
      first    := first - 1;
      s(first) := digits(k mod 16 + 1);
      k        := k / 16;
      exit when k = 0;
    end loop;
    return s(first to 8);
  end function;

  function hex(v : std_logic_vector) return string is
  begin
    if not is_known(v) then
      return to_string(v);
    end if;
    -- In pieces of 16 bits so that 32-bit values above the natural range print too.
    if v'length > 16 then
      if unsigned(v(v'left downto v'right + 16)) /= 0 then
        return hex(to_integer(unsigned(v(v'left downto v'right + 16))))
             & to_hstring(v(v'right + 15 downto v'right));
      end if;
      return hex(to_integer(unsigned(v(v'right + 15 downto v'right))));
    end if;
    return hex(to_integer(unsigned(v)));
  end function;

  function describe(rec : vorn_record; file_name : string) return string is
    constant at_offset : string := file_name & ", bajt " & hex(rec.offset) & " [hex]: ";
  begin
    case rec.op is
      when OP_ADDRESS =>
        return at_offset & "adres " & hex(rec.value);
      when OP_DATA =>
        return at_offset & "zapis " & hex(rec.value);
      when OP_READ =>
        return at_offset & "odczyt";
      when OP_PAUSE =>
        return at_offset & "pauza " & integer'image(to_integer(unsigned(rec.value))) & " (dec)";
      when OP_WAIT =>
        return at_offset & "czekaj na bit" & std_logic'image(rec.expected)(2) & ", adres " & hex(rec.address)
             & ", maska " & hex(rec.mask);
      when OP_END =>
        return at_offset & "znacznik konca";
      when OP_BAD_CODE =>
        return at_offset & "nieznany kod rekordu " & hex(rec.code) & " [hex]";
      when OP_BAD_TRUNCATED =>
        return at_offset & "rekord " & hex(rec.code) & " urwany na koncu pliku (jest "
             & integer'image(rec.length) & " z " & integer'image(record_length(rec.code)) & " bajtow)";
      when OP_BAD_END =>
        return at_offset & "niepelny znacznik konca, oczekiwano FF FF FF FF";
      when OP_BAD_WAIT =>
        return at_offset & "rekord 0B z wartoscia oczekiwana " & hex(rec.value)
             & " [hex], dozwolone 0 lub 1";
      when OP_NO_END =>
        return file_name & ": brak znacznika konca FF FF FF FF, plik konczy sie na bajcie "
             & hex(rec.offset) & " [hex]";
    end case;
  end function;

  function wait_met(b : byte_t; mask : byte_t; expected : std_logic) return boolean is
  begin
    return (to_01(unsigned(b and mask)) /= 0) = (expected = '1');
  end function;

  function is_known(b : std_logic_vector) return boolean is
  begin
    for i in b'range loop
      case b(i) is
        when '0' | '1' | 'L' | 'H' => null;
        when others                => return false;
      end case;
    end loop;
    return true;
  end function;

  procedure write_response(file f : byte_file; b : byte_t) is
    variable n : natural := 0;
  begin
    for i in b'range loop
      n := n * 2;
      if b(i) = '1' or b(i) = 'H' then
        n := n + 1;
      end if;
    end loop;
    write(f, character'val(n));
  end procedure;

end package body vorn_vectors_pkg;
