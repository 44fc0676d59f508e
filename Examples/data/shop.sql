-- Sample data of an invented shop, "Lantern & Loom": customers, products, orders and order lines.
-- The example program's template reads it; the build turns this script into shop.db.
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
  id          INTEGER PRIMARY KEY,
  name        TEXT    NOT NULL,
  contact     TEXT    NOT NULL,
  street      TEXT    NOT NULL,
  city        TEXT    NOT NULL,
  country     TEXT    NOT NULL,
  since       DATE    NOT NULL,
  credit      NUMERIC NOT NULL,   -- open balance; negative means the shop owes the customer
  vip         BOOLEAN NOT NULL DEFAULT 0
);

CREATE TABLE products (
  id          INTEGER PRIMARY KEY,
  name        TEXT    NOT NULL,
  unit_price  NUMERIC NOT NULL
);

CREATE TABLE orders (
  id          INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  ordered     DATE    NOT NULL,
  shipped     DATE,
  note        TEXT
);

CREATE TABLE order_lines (
  order_id    INTEGER NOT NULL REFERENCES orders(id),
  line_no     INTEGER NOT NULL,
  product_id  INTEGER NOT NULL REFERENCES products(id),
  quantity    INTEGER NOT NULL,
  unit_price  NUMERIC NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

INSERT INTO customers VALUES
  (1, 'Harbour Light Books',   'Mira Okafor',     '12 Quay Street',      'Portsmouth', 'United Kingdom', '2019-03-14',  120.50, 1),
  (2, 'Café Tessel',           'Jonas Lindqvist', 'Storgatan 8',         'Uppsala',    'Sweden',         '2021-07-01',    0.00, 0),
  (3, 'O''Neil & Daughters',   'Siobhan O''Neil', '4 Mill Lane',         'Galway',     'Ireland',        '2018-11-23',  -35.75, 1),
  (4, 'Nordwind Werkstatt',    'Karl Brenner',    'Hafenweg 21',         'Kiel',       'Germany',        '2022-02-09',  410.00, 0),
  (5, 'Atelier Solène',        'Solène Marchand', '7 rue des Tanneurs',  'Lyon',       'France',         '2020-05-30',   18.20, 0);

INSERT INTO products VALUES
  (1, 'Brass lantern, small',      24.90),
  (2, 'Brass lantern, large',      39.50),
  (3, 'Linen table runner',        18.00),
  (4, 'Wool throw, herringbone',   64.00),
  (5, 'Beeswax candles (6)',        9.75),
  (6, 'Hand-loomed cushion cover', 27.40);

INSERT INTO orders VALUES
  (101, 1, '2026-09-02', '2026-09-04', NULL),
  (102, 1, '2026-10-17', '2026-10-20', 'Gift wrap'),
  (103, 2, '2026-10-05', NULL,         'Awaiting stock'),
  (104, 3, '2026-08-11', '2026-08-12', NULL),
  (105, 3, '2026-09-29', '2026-10-01', NULL),
  (106, 3, '2026-11-30', '2026-12-02', 'Deliver after 5 pm'),
  (107, 4, '2026-12-01', '2026-12-03', NULL),
  (108, 2, '2026-07-14', '2026-07-16', NULL),
  (109, 4, '2026-06-22', '2026-06-24', 'Trade fair stand');
-- Customer 5 has no orders yet.

INSERT INTO order_lines VALUES
  (101, 1, 1, 2, 24.90),
  (101, 2, 5, 4,  9.75),
  (102, 1, 4, 1, 64.00),
  (103, 1, 3, 3, 18.00),
  (103, 2, 6, 2, 27.40),
  (103, 3, 5, 1,  9.75),
  (104, 1, 2, 1, 39.50),
  (105, 1, 6, 4, 27.40),
  (105, 2, 3, 1, 18.00),
  (106, 1, 1, 6, 24.90),
  (107, 1, 4, 2, 64.00),
  (107, 2, 2, 2, 39.50),
  (107, 3, 5, 10, 9.75),
  (108, 1, 5, 6,  9.75),
  (109, 1, 1, 4, 24.90),
  (109, 2, 3, 2, 18.00);

-- Texts for the reports, written in Markdown: the sales review inserts one as a document.
CREATE TABLE notes (
  id          INTEGER PRIMARY KEY,
  title       TEXT    NOT NULL,
  body        TEXT    NOT NULL    -- Markdown
);

INSERT INTO notes VALUES
  (1, 'A note from the workshop',
   'The **second half of 2026** was our busiest yet. Three things stood out:' || char(10) || char(10) ||
   '- the *herringbone wool throw* sold out twice before winter;' || char(10) ||
   '- cafés and bookshops ordered lanterns for their evening opening hours;' || char(10) ||
   '- beeswax candles remain the little extra in almost every order.' || char(10) || char(10) ||
   '> Next year we add a loom, and with it a second cushion pattern.');
