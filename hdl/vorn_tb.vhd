-- vorn_tb: bus-functional testbench that plays vorn's test vectors (vorn.tst) against a
-- board design on the vorn bus and writes the bytes the design returns to vorn.out, which
-- the next run of the same vorn script reads as the data of its reads.
--
-- The vorn bus, as the design (component vorn_design) sees it; everything changes just
-- after a rising edge of clk and is sampled by the design at the next one:
--   clk    in   free-running clock, G_CLK_PERIOD_PS
--   rst    in   synchronous reset, '1' for the first RESET_CLOCKS clocks, before any record
--   addr   in   the 32-bit address register. Each address record shifts its byte in from
--               the top (addr <= byte & addr(31 downto 8)), so four records leave the
--               address vorn sent, least significant byte first. Every data byte moved
--               increments it, so blocks go to consecutive addresses.
--   wr     in   '1' for one clock per data record, with wdata and addr valid
--   wdata  in   the byte to write
--   rd     in   '1' for one clock per read request, with addr valid
--   rdata  out  the byte read: sampled G_READ_LATENCY clocks after the edge at which the
--               design saw rd, addr held until then (so a registered read answering at the
--               next edge, or a combinational one, both fit the default of 1)
-- wr and rd may be high on consecutive clocks (one byte per clock) with addr counting up.
-- A pause record lets simulated time pass (n * G_PAUSE_UNIT_US) with the bus idle. A wait
-- record polls: the address register gets the record's address and a read is made (no byte
-- goes to vorn.out), again, until the masked bits show the expected value, at most
-- G_MAX_POLLS times; like a poll on the board, each read increments the address.
--
-- Ends: the end marker closes both files and finishes with exit status 0, or 1 when a wait
-- ran out of polls. An unreadable or inconsistent vector file (unknown code, truncated
-- record, bad end marker, no end marker) stops at once with a failure report naming the
-- byte offset; vorn.out then keeps the bytes of the reads played so far.

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use std.env.all;
use work.vorn_vectors_pkg.all;

entity vorn_tb is
  generic (
    G_VECTOR_FILE   : string   := "vorn.tst";
    G_RESPONSE_FILE : string   := "vorn.out";
    G_CLK_PERIOD_PS : positive := 20_000;     -- 50 MHz
    G_PAUSE_UNIT_US : natural  := 1000;       -- one unit of a pause record: vorn writes ms
    G_READ_LATENCY  : positive := 1;
    G_MAX_POLLS     : positive := 1_000_000;  -- reads of one wait record before it times out
    G_VERBOSE       : boolean  := false;      -- report every record
    -- Live co-simulation (run-sim --live): the files are named pipes to a running vorn, which
    -- waits for each answer, so every response byte is passed on at once.
    G_LIVE          : boolean  := false);
end entity vorn_tb;

architecture sim of vorn_tb is

  component vorn_design is
    port (
      clk   : in  std_logic;
      rst   : in  std_logic;
      addr  : in  std_logic_vector(31 downto 0);
      wr    : in  std_logic;
      wdata : in  std_logic_vector(7 downto 0);
      rd    : in  std_logic;
      rdata : out std_logic_vector(7 downto 0));
  end component vorn_design;

  constant CLK_PERIOD   : time     := G_CLK_PERIOD_PS * 1 ps;
  constant RESET_CLOCKS : positive := 4;
  -- Reads returning undriven or unknown bits are reported this many times, then only counted.
  constant MAX_UNKNOWN_REPORTS : natural := 8;

  signal clk   : std_logic := '0';
  signal rst   : std_logic := '1';
  signal addr  : std_logic_vector(31 downto 0) := (others => '0');
  signal wr    : std_logic := '0';
  signal wdata : std_logic_vector(7 downto 0) := (others => '0');
  signal rd    : std_logic := '0';
  signal rdata : std_logic_vector(7 downto 0);

begin

  clk <= not clk after CLK_PERIOD / 2;

  dut : vorn_design
    port map (clk => clk, rst => rst, addr => addr, wr => wr, wdata => wdata, rd => rd, rdata => rdata);

  player : process
    file vectors   : byte_file;
    file responses : byte_file;
    variable status    : file_open_status;
    variable pos       : natural := 0;
    variable rec       : vorn_record;
    variable addr_reg  : unsigned(31 downto 0) := (others => '0');
    variable b         : byte_t;
    variable met       : boolean;
    variable records   : natural := 0;
    variable reads     : natural := 0;
    variable timeouts  : natural := 0;
    variable unknowns  : natural := 0;

    -- addr_reg + 1, wrapping at 2^32. numeric_std's "+" works bit by bit through a general
    -- adder and took most of the time of a simulated block; the register holds only '0' and
    -- '1', so flipping the trailing ones and the zero above them is the same sum.
    function next_address(a : unsigned(31 downto 0)) return unsigned is
      variable r : unsigned(31 downto 0) := a;
    begin
      for i in 0 to 31 loop
        if r(i) = '1' then
          r(i) := '0';
        else
          r(i) := '1';
          exit;
        end if;
      end loop;
      return r;
    end function;

    -- One read cycle at addr_reg; the address increments afterwards.
    procedure bus_read(variable data : out byte_t; read_offset : natural) is
    begin
      addr <= std_logic_vector(addr_reg);
      rd   <= '1';
      wait until rising_edge(clk);
      rd <= '0';
      for i in 1 to G_READ_LATENCY loop
        wait until rising_edge(clk);
      end loop;
      data := rdata;
      if not is_known(rdata) then
        unknowns := unknowns + 1;
        if unknowns <= MAX_UNKNOWN_REPORTS then
          report G_VECTOR_FILE & ", bajt " & hex(read_offset) & " [hex]: projekt zwrocil " & to_string(rdata)
               & " spod adresu " & hex(std_logic_vector(addr_reg)) & ", bity nieokreslone licza sie jako 0"
            severity warning;
        end if;
      end if;
      addr_reg := next_address(addr_reg);
      addr     <= std_logic_vector(addr_reg);
    end procedure;

    procedure close_files is
    begin
      file_close(responses);
      file_close(vectors);
    end procedure;

  begin
    file_open(status, vectors, G_VECTOR_FILE, read_mode);
    if status /= open_ok then
      report "Nie mozna otworzyc pliku wektorow " & G_VECTOR_FILE & " (" & file_open_status'image(status) & ")"
        severity failure;
    end if;
    file_open(status, responses, G_RESPONSE_FILE, write_mode);
    if status /= open_ok then
      report "Nie mozna utworzyc pliku odpowiedzi " & G_RESPONSE_FILE & " (" & file_open_status'image(status) & ")"
        severity failure;
    end if;

    rst <= '1';
    for i in 1 to RESET_CLOCKS loop
      wait until rising_edge(clk);
    end loop;
    rst <= '0';
    wait until rising_edge(clk);

    loop
      read_record(vectors, pos, rec);
      if G_VERBOSE then
        report describe(rec, G_VECTOR_FILE) severity note;
      end if;

      case rec.op is
        when OP_ADDRESS =>
          addr_reg := unsigned(rec.value) & addr_reg(31 downto 8);
          addr     <= std_logic_vector(addr_reg);
          wait until rising_edge(clk);

        when OP_DATA =>
          addr  <= std_logic_vector(addr_reg);
          wdata <= rec.value;
          wr    <= '1';
          wait until rising_edge(clk);
          wr       <= '0';
          addr_reg := next_address(addr_reg);
          addr     <= std_logic_vector(addr_reg);

        when OP_READ =>
          bus_read(b, rec.offset);
          write_response(responses, b);
          if G_LIVE then
            flush(responses);
          end if;
          reads := reads + 1;

        when OP_PAUSE =>
          if unsigned(rec.value) /= 0 then
            wait for to_integer(unsigned(rec.value)) * G_PAUSE_UNIT_US * 1 us;
            wait until rising_edge(clk);
          end if;

        when OP_WAIT =>
          met := false;
          for poll in 1 to G_MAX_POLLS loop
            addr_reg := unsigned(rec.address);
            bus_read(b, rec.offset);
            if wait_met(b, rec.mask, rec.expected) then
              met := true;
              exit;
            end if;
          end loop;
          if not met then
            timeouts := timeouts + 1;
            report G_VECTOR_FILE & ", bajt " & hex(rec.offset) & " [hex]: przekroczony czas oczekiwania na bit"
                 & std_logic'image(rec.expected)(2) & ", adres " & hex(rec.address) & ", maska " & hex(rec.mask)
                 & ", ostatnia dana " & hex(b) & ", odczytow " & integer'image(G_MAX_POLLS) & " (dec)"
              severity error;
          end if;

        when OP_END =>
          exit;

        when OP_BAD_CODE | OP_BAD_TRUNCATED | OP_BAD_END | OP_BAD_WAIT | OP_NO_END =>
          close_files;
          report describe(rec, G_VECTOR_FILE) & "; do " & G_RESPONSE_FILE & " zapisano "
               & integer'image(reads) & " (dec) bajtow"
            severity failure;
      end case;
      records := records + 1;
    end loop;

    if not endfile(vectors) then
      report G_VECTOR_FILE & ", bajt " & hex(pos) & " [hex]: dane za znacznikiem konca pominiete"
        severity warning;
    end if;
    close_files;

    if unknowns > MAX_UNKNOWN_REPORTS then
      report "Odczytow z bitami nieokreslonymi: " & integer'image(unknowns) & " (dec)" severity warning;
    end if;
    report "Koniec wektorow: rekordow " & integer'image(records) & ", odczytow do " & G_RESPONSE_FILE & " "
         & integer'image(reads) & " (dec)"
      severity note;
    if timeouts > 0 then
      report "Oczekiwan zakonczonych przekroczeniem czasu: " & integer'image(timeouts) & " (dec)" severity error;
      finish(1);
    end if;
    finish(0);
    wait;
  end process player;

end architecture sim;
