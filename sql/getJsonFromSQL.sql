create or replace function getJsonFromSQL (
  p_query  in clob,
  p_names  in varchar2,
  p_values in varchar2,
  p_kind   in varchar2,
  p_depth  in number
) return clob
is
  -- The rows of a nested query as JSON text, for the combined queries of a
  -- load with nested Oracle data sources: a list of objects ('JSONLIST') or
  -- the first row's object ('JSONOBJECT'; {} without rows), whose members are
  -- the query's column aliases.
  --   p_query  the query; its single quotes arrive as '$quot$<p_depth>$'
  --   p_names  the names of its bind variables, joined by ','
  --   p_values their values in the same order, joined by ',' (or null)
  --   p_depth  the nesting depth, 1 for a call in the top query
  -- A column that is itself a getJsonFromSQL call one level deeper is taken
  -- as JSON; other values become JSON numbers, strings or null.
  -- Run this file as one statement (it holds no SQL*Plus terminator).
  l_query  clob;
  l_cursor integer;
  l_status integer;
  l_count  integer;
  l_desc   dbms_sql.desc_tab2;
  l_text   varchar2(32767);
  l_number number;
  l_date   date;
  l_clob   clob;
  l_row    clob;
  l_result clob;
  l_rows   integer := 0;
  l_nested varchar2(32767) := ',';
  l_alias  varchar2(4000);
  l_name   varchar2(4000);
  l_names  integer;

  -- The n-th element (from 1) of a ',' joined text; null when absent or empty.
  function list_item(p_text in varchar2, p_index in integer) return varchar2 is
    l_start integer := 1;
    l_end   integer;
  begin
    if p_text is null then
      return null;
    end if;
    for k in 1 .. p_index - 1 loop
      l_start := instr(p_text, ',', l_start);
      if l_start = 0 then
        return null;
      end if;
      l_start := l_start + 1;
    end loop;
    l_end := instr(p_text, ',', l_start);
    if l_end = 0 then
      return substr(p_text, l_start);
    end if;
    return substr(p_text, l_start, l_end - l_start);
  end list_item;

  -- A JSON string literal.
  function quoted(p_text in clob) return clob is
    l_out clob := p_text;
  begin
    if l_out is null then
      return '""';
    end if;
    l_out := replace(l_out, '\', '\\');
    l_out := replace(l_out, '"', '\"');
    l_out := replace(l_out, chr(8), '\b');
    l_out := replace(l_out, chr(9), '\t');
    l_out := replace(l_out, chr(10), '\n');
    l_out := replace(l_out, chr(12), '\f');
    l_out := replace(l_out, chr(13), '\r');
    for i in 1 .. 31 loop
      if i not in (8, 9, 10, 12, 13) then
        l_out := replace(l_out, chr(i), '\u' || lpad(trim(to_char(i, 'XX')), 4, '0'));
      end if;
    end loop;
    return '"' || l_out || '"';
  end quoted;

  -- A number as JSON text, whatever the session's numeric characters.
  function numberText(p_value in number) return varchar2 is
    l_out varchar2(200) := to_char(p_value, 'TM9', 'NLS_NUMERIC_CHARACTERS=''.,''');
  begin
    if substr(l_out, 1, 1) = '.' then
      return '0' || l_out;
    elsif substr(l_out, 1, 2) = '-.' then
      return '-0' || substr(l_out, 2);
    end if;
    return l_out;
  end numberText;
begin
  l_query := replace(p_query, '$quot$' || to_char(p_depth) || '$', '''');

  -- the columns that are calls one level deeper: ", <depth + 1> ) as "alias""
  for n in 1 .. 1000 loop
    l_alias := regexp_substr(l_query, ',\s*' || to_char(p_depth + 1) || '\s*\)\s*as\s*"([^"]+)"', 1, n, 'i', 1);
    exit when l_alias is null;
    l_nested := l_nested || l_alias || ',';
  end loop;

  l_cursor := dbms_sql.open_cursor;
  dbms_sql.parse(l_cursor, l_query, dbms_sql.native);
  if p_names is not null then
    l_names := length(p_names) - length(replace(p_names, ',', '')) + 1;
    for i in 1 .. l_names loop
      l_name := trim(list_item(p_names, i));
      dbms_sql.bind_variable(l_cursor, ':' || l_name, list_item(p_values, i));
    end loop;
  end if;

  dbms_sql.describe_columns2(l_cursor, l_count, l_desc);
  for i in 1 .. l_count loop
    if l_desc(i).col_type in (2, 100, 101) then
      dbms_sql.define_column(l_cursor, i, l_number);
    elsif l_desc(i).col_type = 12 then
      dbms_sql.define_column(l_cursor, i, l_date);
    elsif l_desc(i).col_type = 112 then
      dbms_sql.define_column(l_cursor, i, l_clob);
    else
      dbms_sql.define_column(l_cursor, i, l_text, 32767);
    end if;
  end loop;

  l_status := dbms_sql.execute(l_cursor);
  l_result := case when upper(p_kind) = 'JSONLIST' then '[' else null end;
  while dbms_sql.fetch_rows(l_cursor) > 0 loop
    l_row := '{';
    for i in 1 .. l_count loop
      if i > 1 then
        l_row := l_row || ',';
      end if;
      l_row := l_row || quoted(l_desc(i).col_name) || ':';
      if l_desc(i).col_type in (2, 100, 101) then
        dbms_sql.column_value(l_cursor, i, l_number);
        l_row := l_row || case when l_number is null then 'null' else numberText(l_number) end;
      elsif l_desc(i).col_type = 12 then
        dbms_sql.column_value(l_cursor, i, l_date);
        l_row := l_row || case when l_date is null then 'null'
                               else quoted(to_char(l_date, 'YYYY-MM-DD HH24:MI:SS')) end;
      elsif l_desc(i).col_type = 112 then
        dbms_sql.column_value(l_cursor, i, l_clob);
        if l_clob is null then
          l_row := l_row || 'null';
        elsif instr(l_nested, ',' || l_desc(i).col_name || ',') > 0 then
          l_row := l_row || l_clob;
        else
          l_row := l_row || quoted(l_clob);
        end if;
      else
        dbms_sql.column_value(l_cursor, i, l_text);
        l_row := l_row || case when l_text is null then 'null' else quoted(l_text) end;
      end if;
    end loop;
    l_row := l_row || '}';
    l_rows := l_rows + 1;
    if upper(p_kind) = 'JSONLIST' then
      l_result := l_result || case when l_rows > 1 then ',' end || l_row;
    else
      l_result := l_row;
      exit;
    end if;
  end loop;
  dbms_sql.close_cursor(l_cursor);

  if upper(p_kind) = 'JSONLIST' then
    return l_result || ']';
  end if;
  return nvl(l_result, '{}');
exception
  when others then
    if l_cursor is not null and dbms_sql.is_open(l_cursor) then
      dbms_sql.close_cursor(l_cursor);
    end if;
    raise;
end getJsonFromSQL;
