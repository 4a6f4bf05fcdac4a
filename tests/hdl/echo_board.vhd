-- A board design of the tests' own: rdata answers combinationally with the low address byte
-- XOR 5A, so it also shows the address counting up; written bytes are ignored. With
-- G_FAIL_AFTER reads (0: never) it stops the simulation with a failure, as a crashing model
-- of a board would.
library ieee;
use ieee.std_logic_1164.all;
entity echo_board is
  generic (G_FAIL_AFTER : natural := 0);
  port (clk : in std_logic; rst : in std_logic; addr : in std_logic_vector(31 downto 0);
        wr : in std_logic; wdata : in std_logic_vector(7 downto 0); rd : in std_logic;
        rdata : out std_logic_vector(7 downto 0));
end entity;
architecture comb of echo_board is
begin
  rdata <= addr(7 downto 0) xor x"5A";
  count : process (clk)
    variable reads : natural := 0;
  begin
    if rising_edge(clk) and rd = '1' then
      reads := reads + 1;
      assert G_FAIL_AFTER = 0 or reads < G_FAIL_AFTER report "echo_board: awaria po odczytach" severity failure;
    end if;
  end process;
end architecture;
