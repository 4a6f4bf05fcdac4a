-- example_design: a small board design on the vorn bus for trying scripts in simulation:
-- 4 KB of RAM and a timer peripheral whose status bits change with simulated time, so that
-- waitbit0/waitbit1 and polling loops have something to wait for.
--
-- Address map (all other addresses are RAM):
--   0000_1000-0000_1FFF  registers, decoded by address bits 1-0 (mirrored every 4 bytes):
--     +0 CTRL    read/write. Writing n starts a busy period of n microseconds (0: none,
--                DONE at once). Ignored, and left as it was, while STATUS.READY is 0.
--     +1 STATUS  read only. Bit 0 READY: 1 from G_READY_US microseconds after reset.
--                Bit 6 DONE: 0 after reset and after an accepted CTRL write, 1 when the
--                busy period has ended. Bit 7 BUSY: 1 during the busy period. Others 0.
--     +2 TIME    read only. Milliseconds since reset, modulo 256.
--     +3 ID      read only. Always A5.
--   any other address    RAM, 4096 bytes at address bits 11-0, so 0000_0000-0000_0FFF
--                        and its mirrors every 4 KB (0000_2000, ..., FFFF_F000).
-- Writes to the read-only registers are ignored. The RAM holds zeros at the start and is
-- not cleared by reset. Reads are registered: rdata answers at the clock after rd.

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity example_design is
  generic (
    G_CYCLES_PER_US : positive := 50;    -- clocks per microsecond: 50 MHz, the testbench's default
    G_READY_US      : natural  := 100);
  port (
    clk   : in  std_logic;
    rst   : in  std_logic;
    addr  : in  std_logic_vector(31 downto 0);
    wr    : in  std_logic;
    wdata : in  std_logic_vector(7 downto 0);
    rd    : in  std_logic;
    rdata : out std_logic_vector(7 downto 0));
end entity example_design;

architecture rtl of example_design is

  constant ID_VALUE      : std_logic_vector(7 downto 0) := x"A5";
  constant CYCLES_PER_MS : positive := 1000 * G_CYCLES_PER_US;
  constant READY_CYCLES  : natural  := G_READY_US * G_CYCLES_PER_US;

  type ram_t is array (0 to 4095) of std_logic_vector(7 downto 0);
  signal ram : ram_t := (others => (others => '0'));

  signal ctrl       : std_logic_vector(7 downto 0) := (others => '0');
  signal ready_left : natural range 0 to READY_CYCLES := READY_CYCLES;
  signal busy_left  : natural range 0 to 255 * G_CYCLES_PER_US := 0;
  signal done       : std_logic := '0';
  signal ms_div     : natural range 0 to CYCLES_PER_MS - 1 := 0;
  signal time_ms    : unsigned(7 downto 0) := (others => '0');

  signal reg_window : boolean;
  signal ready      : std_logic;
  signal busy       : std_logic;
  signal status     : std_logic_vector(7 downto 0);

begin

  reg_window <= addr(31 downto 12) = x"00001";
  ready      <= '1' when ready_left = 0 else '0';
  busy       <= '1' when busy_left /= 0 else '0';
  status     <= busy & done & "00000" & ready;

  memory : process (clk)
  begin
    if rising_edge(clk) then
      if wr = '1' and not reg_window then
        ram(to_integer(unsigned(addr(11 downto 0)))) <= wdata;
      end if;
      if rd = '1' then
        if reg_window then
          case addr(1 downto 0) is
            when "00"   => rdata <= ctrl;
            when "01"   => rdata <= status;
            when "10"   => rdata <= std_logic_vector(time_ms);
            when others => rdata <= ID_VALUE;
          end case;
        else
          rdata <= ram(to_integer(unsigned(addr(11 downto 0))));
        end if;
      end if;
    end if;
  end process memory;

  timer : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        ctrl       <= (others => '0');
        ready_left <= READY_CYCLES;
        busy_left  <= 0;
        done       <= '0';
        ms_div     <= 0;
        time_ms    <= (others => '0');
      else
        if ready_left /= 0 then
          ready_left <= ready_left - 1;
        end if;

        if ms_div = CYCLES_PER_MS - 1 then
          ms_div  <= 0;
          time_ms <= time_ms + 1;
        else
          ms_div <= ms_div + 1;
        end if;

        if busy_left = 1 then
          done <= '1';
        end if;
        if busy_left /= 0 then
          busy_left <= busy_left - 1;
        end if;

        -- An accepted CTRL write wins over the end of a running period: it starts anew.
        if wr = '1' and reg_window and addr(1 downto 0) = "00" and ready = '1' then
          ctrl      <= wdata;
          busy_left <= to_integer(unsigned(wdata)) * G_CYCLES_PER_US;
          if wdata = x"00" then
            done <= '1';
          else
            done <= '0';
          end if;
        end if;
      end if;
    end if;
  end process timer;

end architecture rtl;
